// espeak-ng, opened at the first text instead of at start: with what it depends on it is some 16
// shared objects, which the dynamic loader would otherwise map at every start of the runtime. The
// types of the functions come from espeak-ng's own header.
//
//   const speech::EspeakApi* espeak = speech::LoadEspeak();   // null: not installed
//   if (espeak) espeak->espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 100, nullptr, 0);
#pragma once

#include <espeak-ng/speak_lib.h>

namespace speech {

// The functions the speech engine calls.
#define QEL_ESPEAK_FUNCTIONS(X) \
    X(espeak_Initialize)        \
    X(espeak_SetSynthCallback)  \
    X(espeak_SetVoiceByName)    \
    X(espeak_Synth)             \
    X(espeak_Terminate)

struct EspeakApi {
#define QEL_ESPEAK_MEMBER(name) decltype(&::name) name;
    QEL_ESPEAK_FUNCTIONS(QEL_ESPEAK_MEMBER)
#undef QEL_ESPEAK_MEMBER
};

// Opens the library and looks the functions up, once per process (any thread); null when the
// library or a function is missing, which is logged (syslog) once. The library stays loaded.
const EspeakApi* LoadEspeak();

}  // namespace speech
