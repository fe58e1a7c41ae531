#pragma once

/// Marks what the shared library exports; everything else in it is hidden.
#if !defined(_WIN32)
#define VX7_API __attribute__((visibility("default")))
#elif defined(VX7_BUILDING_LIBRARY)
#define VX7_API __declspec(dllexport)
#else
#define VX7_API __declspec(dllimport)
#endif
