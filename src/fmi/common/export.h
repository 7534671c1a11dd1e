// How a function leaves a version's shared library: C linkage and default
// visibility (every other symbol is hidden), or dllexport on Windows. Each
// version's export map names exactly its functions.
#pragma once

#ifdef _WIN32
#define QUAYSTONE_EXPORT extern "C" __declspec(dllexport)
#else
#define QUAYSTONE_EXPORT extern "C" __attribute__((visibility("default")))
#endif
