// libgpod, loaded when an iPod is first opened rather than with the program: a listing of songs never needs it
// nor what it brings (gdk-pixbuf, libimobiledevice, SQLite...).
#pragma once

#include <QString>

// Loads libgpod once; false, with Error in Russian, when it cannot be (the package is not installed).
bool LoadIPodLibrary(QString* error = nullptr);

// The address of one of libgpod's functions (or of what it brings: gdk-pixbuf, GObject); Name must be one.
void* IPodLibrarySymbol(const char* name);

// Calls a function of libgpod through its declaration in the system's header: GPOD(itdb_parse)(mount, &error).
// Each place looks the name up once. LoadIPodLibrary must have succeeded first.
#define GPOD(function) \
    ([]() { \
        static const auto address = reinterpret_cast<decltype(&function)>(IPodLibrarySymbol(#function)); \
        return address; \
    }())
