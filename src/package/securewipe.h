// Wipes that the compiler cannot drop, for deciphered secrets (typed passwords, secure values,
// protected-movie keys) once they are no longer needed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

void SecureWipe(void* data, size_t length);

template <class Char>
void SecureWipe(std::basic_string<Char>& text) {
    if (!text.empty()) SecureWipe(&text[0], text.size() * sizeof(Char));
    text.clear();
}

template <class T>
void SecureWipe(std::vector<T>& bytes) {
    if (!bytes.empty()) SecureWipe(bytes.data(), bytes.size() * sizeof(T));
    bytes.clear();
}
