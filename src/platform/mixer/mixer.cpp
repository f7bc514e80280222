/*
 * Opens one ALSA simple mixer for a card, picks one playback element from it and serves level and
 * mute from that element. The constructor does all the searching and closes the mixer again on
 * failure, so State ends up with both handle and element or with neither. The later calls test the
 * element first and answer false when it is null or lacks the volume or switch they need.
 */
#include "mixer/mixer.h"

#include <alsa/asoundlib.h>

#include <cmath>

namespace mixer {

// The element belongs to the mixer behind handle and goes with it, so closing the handle is the
// whole clean-up.
struct AlsaOutputControl::State {
    snd_mixer_t* handle = nullptr;
    snd_mixer_elem_t* element = nullptr;
    std::string name;
};

namespace {

snd_mixer_elem_t* FindElement(snd_mixer_t* handle, const char* name) {
    snd_mixer_selem_id_t* id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_index(id, 0);
    snd_mixer_selem_id_set_name(id, name);
    return snd_mixer_find_selem(handle, id);
}

// ALSA reports a card it cannot find on standard error; an absent output is an answer here.
void Silent(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

AlsaOutputControl::AlsaOutputControl(const std::string& card) : m_state(new State) {
    // The handler is set once per process, before the first mixer is opened; it applies to the
    // whole of alsa-lib, not just to this object.
    static const bool silenced = (snd_lib_error_set_handler(&Silent), true);
    (void)silenced;
    snd_mixer_t* handle = nullptr;
    if (snd_mixer_open(&handle, 0) < 0) return;
    if (snd_mixer_attach(handle, card.c_str()) < 0 || snd_mixer_selem_register(handle, nullptr, nullptr) < 0 ||
        snd_mixer_load(handle) < 0) {
        snd_mixer_close(handle);
        return;
    }
    // The order is the preference. An element without playback volume and without playback switch
    // is passed over, so "PCM" can still be taken when "Master" exists but offers neither.
    for (const char* name : {"Master", "PCM"}) {
        snd_mixer_elem_t* element = FindElement(handle, name);
        if (element && (snd_mixer_selem_has_playback_volume(element) || snd_mixer_selem_has_playback_switch(element))) {
            m_state->element = element;
            m_state->name = name;
            break;
        }
    }
    if (!m_state->element) {
        snd_mixer_close(handle);
        return;
    }
    m_state->handle = handle;
}

AlsaOutputControl::~AlsaOutputControl() {
    if (m_state->handle) snd_mixer_close(m_state->handle);
}

bool AlsaOutputControl::IsPresent() const { return m_state->element != nullptr; }

bool AlsaOutputControl::HasLevel() const {
    return m_state->element && snd_mixer_selem_has_playback_volume(m_state->element);
}

bool AlsaOutputControl::HasMute() const {
    return m_state->element && snd_mixer_selem_has_playback_switch(m_state->element);
}

bool AlsaOutputControl::GetLevel(float& level) const {
    if (!HasLevel()) return false;
    long low = 0, high = 0, value = 0;
    // An empty range would divide by zero below. The front left channel stands for the whole
    // element.
    if (snd_mixer_selem_get_playback_volume_range(m_state->element, &low, &high) < 0 || high <= low) return false;
    if (snd_mixer_selem_get_playback_volume(m_state->element, SND_MIXER_SCHN_FRONT_LEFT, &value) < 0) return false;
    level = static_cast<float>(static_cast<double>(value - low) / static_cast<double>(high - low));
    return true;
}

bool AlsaOutputControl::SetLevel(float level) {
    // Written as a negated range test so that NaN is refused too.
    if (!HasLevel() || !(level >= 0.0f && level <= 1.0f)) return false;
    long low = 0, high = 0;
    if (snd_mixer_selem_get_playback_volume_range(m_state->element, &low, &high) < 0 || high <= low) return false;
    // Rounds to the nearest step: in a range of 0 to 87, 0.5 gives 43.5 and so step 44, which
    // GetLevel reads back as about 0.506.
    const long value = low + std::lround(static_cast<double>(level) * static_cast<double>(high - low));
    return snd_mixer_selem_set_playback_volume_all(m_state->element, value) >= 0;
}

bool AlsaOutputControl::GetMuted(bool& muted) const {
    if (!HasMute()) return false;
    int on = 1;
    if (snd_mixer_selem_get_playback_switch(m_state->element, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0) return false;
    muted = on == 0;  // the switch is "playing", so off is muted
    return true;
}

bool AlsaOutputControl::SetMuted(bool muted) {
    if (!HasMute()) return false;
    return snd_mixer_selem_set_playback_switch_all(m_state->element, muted ? 0 : 1) >= 0;
}

std::string AlsaOutputControl::ElementName() const { return m_state->name; }

}  // namespace mixer
