#include "devices/IPodLibrary.h"

#include <QtGlobal>

#include <dlfcn.h>

namespace {

struct TLoaded {
    void* Handle = nullptr;
    QString Error;
};

const TLoaded& Loaded()
{
    static const TLoaded loaded = [] {
        TLoaded l;
        // Local: its names never stand in for ours or another library's.
        l.Handle = ::dlopen(LYREVANE_GPOD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!l.Handle) {
            const char* why = ::dlerror();
            l.Error = QStringLiteral("работа с iPod недоступна: не загружается библиотека %1 (пакет libgpod4): %2")
                          .arg(QStringLiteral(LYREVANE_GPOD_LIBRARY), QString::fromLocal8Bit(why ? why : ""));
        }
        return l;
    }();
    return loaded;
}

}   // namespace

bool LoadIPodLibrary(QString* error)
{
    const TLoaded& loaded = Loaded();
    if (!loaded.Handle && error)
        *error = loaded.Error;
    return loaded.Handle != nullptr;
}

void* IPodLibrarySymbol(const char* name)
{
    const TLoaded& loaded = Loaded();
    void* address = loaded.Handle ? ::dlsym(loaded.Handle, name) : nullptr;
    if (!address)   // a name missing from the library, or a call before the check in TiPod::Open
        qFatal("libgpod: %s: %s", name, qPrintable(loaded.Handle ? QString::fromLocal8Bit(::dlerror()) : loaded.Error));
    return address;
}
