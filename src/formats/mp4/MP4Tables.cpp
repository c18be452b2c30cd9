// The tables of the iTunes items: "gnre" numbers, "stik" media kinds and "sfID" store countries.
#include "formats/mp4/MP4Tables.h"

#include "formats/mp4/MP4Tag.h"

namespace {

// "gnre" n names ID3v1 genre n - 1; iTunes spells eight of them its own way.
const char* const kGenres[148] = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "AlternRock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychedelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    "Folk",
    "Folk-Rock",
    "National Folk",
    "Swing",
    "Fast Fusion",
    "Bebob",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "A capella",
    "Euro-House",
    "Dance Hall",
    "Goa",
    "Drum & Bass",
    "Club-House",
    "Hardcore",
    "Terror",
    "Indie",
    "BritPop",
    "Negerpunk",
    "Polsk Punk",
    "Beat",
    "Christian Gangsta Rap",
    "Heavy Metal",
    "Black Metal",
    "Crossover",
    "Contemporary Christian",
    "Christian Rock",
    "Merengue",
    "Salsa",
    "Trash Metal",
    "Anime",
    "JPop",
    "SynthPop",
};

}   // namespace

QString MP4GenreName(int index)
{
    if (index < 1 || index > 148)
        return {};
    return QString::fromLatin1(kGenres[index - 1]);
}

int MP4GenreIndex(const QString& name)
{
    if (name.isEmpty())
        return 0;
    for (int i = 0; i < 148; ++i)
        if (name.compare(QLatin1String(kGenres[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    return -1;
}

const std::vector<TMP4NamedValue>& MP4MediaKinds()
{
    static const std::vector<TMP4NamedValue> kinds = {
        {0, "Movie"},       {9, "Movie"},    {1, "Music"},    {2, "Audiobook"},
        {6, "Music Video"}, {10, "TV Show"}, {11, "Booklet"}, {14, "Ringtone"},
    };
    return kinds;
}

const std::vector<TMP4NamedValue>& MP4StoreCountries()
{
    static const std::vector<TMP4NamedValue> countries = {
        {143441, "United States"}, {143442, "France"},  {143443, "Germany"},     {143444, "United Kingdom"},
        {143445, "Austria"},       {143446, "Belgium"}, {143447, "Finland"},     {143448, "Greece"},
        {143449, "Ireland"},       {143450, "Italy"},   {143451, "Luxembourg"},  {143452, "Netherlands"},
        {143453, "Portugal"},      {143454, "Spain"},   {143455, "Canada"},      {143456, "Sweden"},
        {143457, "Norway"},        {143458, "Denmark"}, {143459, "Switzerland"}, {143460, "Australia"},
        {143461, "New Zealand"},   {143462, "Japan"},
    };
    return countries;
}

QString MP4ValueName(const std::vector<TMP4NamedValue>& table, int64_t value)
{
    for (const TMP4NamedValue& entry : table)
        if (entry.Value == value)
            return QString::fromLatin1(entry.Name);
    return {};
}

int64_t MP4NameValue(const std::vector<TMP4NamedValue>& table, const QString& name)
{
    // The last match wins so that "Movie" maps to 9, the number iTunes writes.
    int64_t found = -1;
    for (const TMP4NamedValue& entry : table)
        if (name.compare(QLatin1String(entry.Name), Qt::CaseInsensitive) == 0)
            found = entry.Value;
    return found;
}
