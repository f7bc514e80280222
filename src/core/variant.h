// The variant functions: the values that cross the command boundary, JSON values held by
// json-c. Modules make, read and free variants only through these functions.
//
// Text forms written by qelVariantStringify (every reply and event datum):
//   integers "%d" (those of qelVariantNewInt64 with all of their 64 bits); doubles "%lf" (six decimals; NaN and infinities as null); "true", "false",
//   "null"; strings with \b \t \n \r \" \/ \\ escaped and other bytes below 0x20 as \u00xx;
//   objects "{ "a": 1, "b": 2 }", the empty object "{ }"; arrays "[ 1, null, "x" ]", "[ ]".
//
// Numbers in strings are read with the C locale whatever the process locale. The container
// functions check the type of their handle: a movie's wrong type never aborts the process.
#pragma once

#include <cstdint>
#include <string>

struct json_object;
typedef json_object* qelVariant;

extern "C" {
qelVariant qelVariantNewNull();
// Only the lowest byte of value counts.
qelVariant qelVariantNewBoolean(unsigned value);
qelVariant qelVariantNewInt(int value);
qelVariant qelVariantNewDouble(double value);
qelVariant qelVariantNewString(const char* utf8);
qelVariant qelVariantNewObject();
qelVariant qelVariantNewArray();
// 0 when added; the container takes the value. -1 (and the value freed) for a wrong container.
// A member added under a name already present replaces it and moves to the end.
int qelVariantObjectAdd(qelVariant object, const char* name, qelVariant value);
int qelVariantArrayAdd(qelVariant array, qelVariant value);
// 0 for anything but an array.
int qelVariantArrayLength(qelVariant array);
// Borrowed; the null handle for a bad index or anything but an array.
qelVariant qelVariantArrayGetElement(qelVariant array, int index);
bool qelVariantGetBoolean(qelVariant value);
int qelVariantGetInt(qelVariant value);
double qelVariantGetDouble(qelVariant value);
// Owned by the variant; a null pointer for the null handle.
const char* qelVariantGetString(qelVariant value);
// Owned by the variant; "null" for the null handle.
const char* qelVariantStringify(qelVariant value);
qelVariant qelVariantDeStringify(const char* utf8);
void qelVariantFree(qelVariant value);
}

// An integer of 64 bits for the runtime's own use (byte counts and sizes past 2 GiB), written
// whole; qelVariantGetInt reads it with the 32-bit bound.
qelVariant qelVariantNewInt64(int64_t value);

// A string for the runtime's own use that reads and writes as qelVariantNewString's of
// utf8.c_str() (the text ends at its first NUL). A long text (1 MiB and more) is taken over by
// the variant instead of copied; a short one is copied.
qelVariant qelVariantTakeString(std::string&& utf8);

// Object member access for the runtime's own use (the null handle when missing).
qelVariant qelVariantObjectGet(qelVariant object, const char* name);
bool qelVariantIsArray(qelVariant value);
bool qelVariantIsString(qelVariant value);
