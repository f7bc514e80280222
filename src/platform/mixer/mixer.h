// The master playback control of a sound output: a level from 0.0 to 1.0 and a mute switch.
// OutputControl is what callers program against; AlsaOutputControl serves it from the ALSA
// simple mixer of a card ("default"), element "Master", else "PCM". A card that cannot be
// attached, or has neither element, is absent: it has no level and no switch.
#pragma once

#include <memory>
#include <string>

namespace mixer {

class OutputControl {
public:
    virtual ~OutputControl() = default;
    virtual bool IsPresent() const = 0;
    virtual bool HasLevel() const = 0;
    virtual bool HasMute() const = 0;
    // The playback level scaled from the element's range to 0.0..1.0; false when unreadable.
    virtual bool GetLevel(float& level) const = 0;
    virtual bool SetLevel(float level) = 0;
    virtual bool GetMuted(bool& muted) const = 0;
    virtual bool SetMuted(bool muted) = 0;
};

class AlsaOutputControl : public OutputControl {
public:
    explicit AlsaOutputControl(const std::string& card = "default");
    ~AlsaOutputControl() override;
    AlsaOutputControl(const AlsaOutputControl&) = delete;
    AlsaOutputControl& operator=(const AlsaOutputControl&) = delete;

    bool IsPresent() const override;
    bool HasLevel() const override;
    bool HasMute() const override;
    bool GetLevel(float& level) const override;
    bool SetLevel(float level) override;
    bool GetMuted(bool& muted) const override;
    bool SetMuted(bool muted) override;
    // The name of the element in use ("Master" or "PCM"), empty when absent.
    std::string ElementName() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace mixer
