// Number-to-name tables of the iTunes items "stik" (media kind) and "sfID" (store country).
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

struct TMP4NamedValue {
    int64_t Value;
    const char* Name;
};

const std::vector<TMP4NamedValue>& MP4MediaKinds();
const std::vector<TMP4NamedValue>& MP4StoreCountries();
// The name of Value, or empty.
QString MP4ValueName(const std::vector<TMP4NamedValue>& table, int64_t value);
// The value of Name (ignoring case), or -1.
int64_t MP4NameValue(const std::vector<TMP4NamedValue>& table, const QString& name);
