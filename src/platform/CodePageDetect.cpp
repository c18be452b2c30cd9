// Letter-pair models of Russian and of Western European languages, built once from a little text of each,
// and the judging of 8-bit tag text by how well each candidate code page's reading of it fits them.
#include "platform/CodePageDetect.h"

#include "platform/CodePage.h"

#include <QFileInfo>
#include <QHash>

#include <cmath>
#include <mutex>
#include <vector>

namespace {

// A few paragraphs of everyday prose per language are enough: only the rough shape of each language's
// letter pairs matters, and the misreadings of a wrong code page fall far outside it.
const char16_t* const kRussianText = uR"(
Когда наступает вечер, город медленно затихает, и в окнах загораются огни. Люди возвращаются домой после
долгого рабочего дня, кто-то спешит в магазин, кто-то гуляет с собакой по старому парку. На скамейке у реки
сидит пожилой человек и смотрит, как солнце опускается за крыши домов. Ветер приносит запах сирени и свежего
хлеба из пекарни на углу. Мне всегда нравилось это время суток, когда день уже кончился, а ночь ещё не пришла.
В детстве мы жили в маленьком доме на краю деревни. Летом бабушка будила нас рано утром, и мы бежали к озеру
купаться, пока вода была холодной и прозрачной. Потом собирали землянику в лесу, ловили рыбу, строили шалаши
из веток и играли до самой темноты. Зимой снега было так много, что дорогу к школе приходилось расчищать
лопатой. Отец рассказывал нам сказки про богатырей, про жар-птицу и серого волка, а мать пела песни, которые
помнила ещё от своей матери. Эти песни я до сих пор слышу во сне.
Музыка занимает в моей жизни особое место. Я учился играть на гитаре в студенческие годы, когда мы с друзьями
собирались по вечерам в общежитии и пели всё подряд: от народных романсов до рока. Кто-то приносил магнитофон,
кто-то кассеты с записями любимых групп, и мы слушали их до утра, спорили о словах, о смысле, о том, что хотел
сказать автор. Тогда казалось, что каждая новая пластинка может изменить мир. Первый концерт, на который я
попал, проходил в холодном зале дворца культуры. Звук был плохой, свет мигал, но зрители стояли и подпевали
каждой строчке. После концерта мы долго шли пешком через весь город, потому что метро уже закрылось.
Любовь и разлука, дорога и дом, весна и осень, небо и море, сердце и память: об этом поют во все времена.
Звёзды над полем, туман над рекой, белые берёзы, тёплый дождь, первый снег, последний поезд, разбитое окно,
золотые купола, красное солнце, чёрный ворон, синий платок, зелёная трава, тихая ночь, светлая грусть. Слова
простые, но в них есть что-то такое, что трогает душу. Я помню, как однажды услышал по радио старую песню о
войне и не смог сдержать слёз. Мой дед прошёл всю войну от Москвы до Берлина и никогда не любил о ней говорить.
Он только иногда доставал из шкафа гармонь и играл вальс, а бабушка садилась рядом и молча слушала.
Сегодня всё иначе. Музыку можно найти за одну минуту, послушать на телефоне в метро или в машине по дороге на
работу. Молодые исполнители выпускают альбомы каждый год, появляются новые имена, новые стили, новые звуки.
Но хорошая песня, как и прежде, рождается из живого чувства: из радости, из боли, из надежды. Настоящий поэт
пишет о том, что видит вокруг себя, о людях, о судьбе, о родине, о своём времени. Поэтому мы и возвращаемся к
старым записям снова и снова: в них звучит голос эпохи, в них остаётся частица нашей собственной жизни.
Весной мы поехали на север, к Белому морю. Поезд шёл двое суток через леса и болота, мимо маленьких станций,
где на платформе стояли женщины с вёдрами картошки и солёных огурцов. Вечером проводник приносил горячий чай в
стаканах с подстаканниками. За окном тянулись бесконечные ели, изредка мелькали озёра и деревянные церкви.
На месте нас встретил знакомый рыбак и отвёз на лодке на остров, где стоял старинный монастырь. Там было
удивительно тихо, только чайки кричали над водой да шумел прибой. Мы прожили на острове неделю, ходили по
берегу, разговаривали с монахами, фотографировали закаты, которые длились почти до полуночи. Белые ночи
совсем не дают спать: кажется, что день никогда не кончится, и хочется успеть увидеть всё сразу.
Осенью в городе открылась выставка молодых художников. Картины висели в большом светлом зале бывшего завода:
портреты, пейзажи, странные композиции из металла и стекла. Особенно мне запомнилась работа, на которой была
изображена девочка с красным шаром на фоне серой стены. Художник объяснил, что шар для него означает мечту,
которую человек несёт через всю жизнь, несмотря ни на что. Вокруг стояли студенты, преподаватели, журналисты,
обсуждали, спорили, смеялись. Вечером в том же зале играл джазовый оркестр, и люди танцевали прямо между
картинами. Было шумно, весело и немного грустно, как бывает всегда, когда заканчивается праздник.
Я часто думаю о том, что счастье складывается из мелочей: утренний кофе на кухне, письмо от старого друга,
улыбка незнакомого человека в трамвае, любимая книга, прочитанная в третий раз. Мы ищем чего-то большого и
важного, а оно всё время рядом. Моя сестра работает врачом в районной больнице и говорит, что люди чаще всего
жалеют не о том, что сделали, а о том, чего не успели сказать близким. Наверное, поэтому так важно не молчать,
звонить родителям, писать друзьям, благодарить тех, кто рядом. Жизнь проходит быстро, и никто не знает, что
случится завтра. Надо жить сегодня, любить сегодня, петь сегодня.
Шёл мелкий дождь, фонари отражались в лужах, по мостовой проезжали редкие машины. Девушка в жёлтом плаще
стояла на остановке и читала объявления. Из открытой двери кафе доносилась музыка, кто-то смеялся, звенели
бокалы. Мальчишки гоняли мяч во дворе, несмотря на погоду, а из подъезда вышла кошка и осторожно обошла лужу.
Жёлтые листья кружились над тротуаром, ложились на скамейки и крыши машин. Где-то далеко прогудел теплоход,
и этот звук напомнил мне о детстве, о летних каникулах у бабушки, о широкой реке и пароходах, которые
медленно плыли вниз по течению к далёкому морю. Хочется сесть на такой пароход и уплыть куда-нибудь далеко,
туда, где нет ни забот, ни спешки, ни шума большого города, а есть только вода, небо и тишина.
Вчера мы с братом чинили старый велосипед, который много лет стоял в сарае. Заменили цепь, подкачали шины,
смазали педали, и он поехал как новый. Брат сразу же уехал на нём к друзьям в соседний посёлок, а я остался
убирать инструменты. Потом пришла соседка и попросила помочь ей перенести шкаф. Мы провозились до вечера,
зато она угостила нас пирогом с вишней и рассказала много интересного о том, как раньше жили в нашем доме.
Оказалось, что до революции здесь была почтовая станция, а в нашей квартире жил начальник почты с семьёй.
Ещё она вспомнила, как после войны во дворе сажали яблони и как весь дом собирался летними вечерами на
лавочках, пели песни под баян и пили чай из самовара. Теперь таких вечеров уже не бывает, а жаль.
)";

const char16_t* const kWesternText = uR"(
When the evening comes the old town grows quiet and the lights go on in the windows. People walk home after a
long day at work, children play in the street, and somebody is always playing a guitar on a balcony. I remember
the summer we drove along the coast with the radio on, singing every song we knew, stopping at small cafés for
coffee and cake. The sea was bright and cold, the wind smelled of salt, and nothing seemed more important than
the next bend of the road. Those were the days of long nights, broken hearts, cheap records and endless talk
about what a song really meant. Music was the thing that held everything together, the friends, the dreams,
the fear of growing up and the joy of being young. Even now, when I hear an old tune, I can see the faces.
Quand le soir tombe sur la ville, les rues se vident et les cafés s'allument. On entend au loin une chanson
d'amour, une voix douce qui parle de la mer, du vent et des étoiles. Mon père écoutait toujours les mêmes
disques le dimanche après-midi : des chansons françaises, des valses, un peu de jazz. Il disait que la musique
était la mémoire du cœur. Nous allions souvent à la plage en été, nous mangions des crêpes et des glaces, et ma
mère lisait des romans sous un parasol. Je n'ai jamais oublié ces journées lumineuses, la lumière dorée de la
fin d'après-midi, les bateaux qui rentraient au port, les mouettes au-dessus des vagues. Où sont passées ces
années ? Peut-être sont-elles là, cachées dans une mélodie, prêtes à revenir dès qu'on ferme les yeux.
Là-bas, près de la forêt, il y avait une école, une église et une petite fenêtre où brûlait une bougie.
Wenn der Abend kommt, wird die Stadt ruhiger, und in den Fenstern gehen die Lichter an. Die Straßen sind nass
vom Regen, und über den Dächern ziehen dunkle Wolken. Früher saßen wir oft in einer kleinen Kneipe am Fluss,
hörten Musik aus der Jukebox und sprachen über die Zukunft. Mein Großvater erzählte Geschichten aus seiner
Jugend, von Schiffen, Häfen und fernen Ländern. Er war Seemann gewesen und kannte viele Lieder, die er mit
tiefer Stimme sang. Im Winter fuhren wir mit dem Schlitten durch den Wald, und die Bäume waren weiß vom Schnee.
Über alles liebte ich die Stille nach dem Schneefall, wenn die ganze Welt schläft und nur die Glocken der
Kirche zu hören sind. Schöne Grüße, fröhliche Weihnachten, süße Träume und müde Füße nach einem langen Tag.
Cuando llega la noche, la ciudad se llena de música y de voces. En la plaza hay gente que baila, niños que
corren y viejos que conversan en los bancos bajo los árboles. Mi abuela cantaba canciones de su pueblo
mientras cocinaba, y yo aprendí de ella el amor por la música y por las palabras. El corazón tiene razones
que la razón no entiende, decía siempre. En verano íbamos a la playa, comíamos pescado frito y mirábamos el
atardecer sobre el mar. ¿Dónde están ahora aquellos días? Quizás en una canción, en una guitarra, en la luz
de una tarde de otoño. La canción más triste también puede ser la más hermosa, porque nos recuerda quiénes
somos y de dónde venimos. Mañana será otro día, pero la música seguirá aquí, conmigo, como una compañera fiel.
Quando arriva la sera, la città si accende di luci e di suoni. Nei vicoli si sente l'odore del pane e del
caffè, e dalle finestre aperte arriva una canzone d'amore. Mio nonno suonava la fisarmonica nelle feste del
paese, e tutti ballavano fino a tardi sotto le stelle. Era un uomo allegro, pieno di storie e di ricordi.
Perché la musica è così importante per noi? Forse perché ci parla di ciò che non sappiamo dire, della nostalgia,
della felicità, della libertà. Più passa il tempo, più capisco che le cose semplici sono quelle che restano.
Quando chega a noite, a cidade fica mais calma e as luzes acendem-se nas janelas. Na praça, um velho toca
guitarra e canta fados antigos sobre o mar, a saudade e o amor perdido. A minha avó dizia que a música é o
coração do povo. Lembro-me das tardes de verão na praia, das conversas com os amigos, dos sonhos que tínhamos.
Não há nada mais bonito do que uma canção cantada com alma, em frente ao rio, quando o sol se põe devagar.
Então a gente percebe que a vida é feita de momentos, de canções e de corações que não esquecem.
När kvällen kommer blir staden tyst och ljusen tänds i fönstren. Vi satt ofta vid sjön om sommaren, lyssnade
på fåglarna och pratade om livet. Min mormor sjöng gamla visor om havet, skogen och kärleken. På vintern var
det mörkt och kallt, men i stugan brann elden och vi drack varm choklad. Här är det alltid fint att vara, sa
hon, och jag har aldrig glömt hennes röst. Sången om den blå himlen och den gröna ängen följer mig än idag.
Når natten kommer, blir byen stille og lysene tændes. Jeg husker sommeren ved fjorden, båden, fiskene og den
lange lyse nat. Vi sang sange om kærlighed og drømme, og verden føltes større end nogensinne. Øen lå stille i
havet, og måkene skrek over bølgene. Det var en tid med få bekymringer og mange smil.
Als de avond valt, wordt de stad stil en gaan de lichten aan. We zaten vaak aan het water, luisterden naar
muziek en praatten over de toekomst. Mijn grootvader speelde viool en zong oude liederen over de zee en de
liefde. Het leven is mooi, zei hij altijd, als je maar blijft zingen.
Þegar kvöldið kemur verður borgin hljóð. Við sátum við sjóinn og hlustuðum á öldurnar. Það var gaman að vera
ungur, og ég man eftir sólinni sem settist aldrei á sumrin. Við sungum um ástina, fjöllin og hafið.
Kun ilta tulee, kaupunki hiljenee ja valot syttyvät ikkunoihin. Kesällä istuimme järven rannalla ja
kuuntelimme lintujen laulua. Äiti lauloi vanhoja lauluja rakkaudesta ja merestä.
)";

constexpr char16_t kLatinExtra[] = u"àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþÿßœšž";
constexpr int kLatinLetters = 26 + int(std::size(kLatinExtra)) - 1;
constexpr int kCyrillicLetters = 32;

// A letter's place in its alphabet, from 1; 0 when it is none of the alphabet's letters.
int LatinIndex(char16_t lower)
{
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(0x180, 0);
        for (int c = 'a'; c <= 'z'; ++c)
            t[size_t(c)] = uint8_t(c - 'a' + 1);
        for (int i = 0; kLatinExtra[i]; ++i)
            t[kLatinExtra[i]] = uint8_t(27 + i);
        return t;
    }();
    return lower < 0x180 ? table[lower] : 0;
}

// Ё and the Ukrainian and Belarusian letters count as their nearest Russian ones.
int CyrillicIndex(char16_t lower)
{
    if (lower >= 0x0430 && lower <= 0x044F)
        return lower - 0x0430 + 1;
    switch (lower) {
    case 0x0451:
    case 0x0454: return 0x0435 - 0x0430 + 1;   // ё є: е
    case 0x0456:
    case 0x0457: return 0x0438 - 0x0430 + 1;   // і ї: и
    case 0x045E: return 0x0443 - 0x0430 + 1;   // ў: у
    case 0x0491: return 0x0433 - 0x0430 + 1;   // ґ: г
    default: return 0;
    }
}

// Log-probabilities of the next letter given the one before; state 0 is the word boundary.
struct TLetterModel {
    int States = 0;
    std::vector<float> LogP;
    float Next(int from, int to) const { return LogP[size_t(from) * size_t(States) + size_t(to)]; }
};

TLetterModel BuildModel(const char16_t* text, int letters, int (*index)(char16_t))
{
    TLetterModel model;
    model.States = letters + 1;
    const size_t n = size_t(model.States);
    std::vector<double> pairs(n * n, 0), rows(n, 0), nexts(n, 0);
    double total = 0;
    int prev = 0;
    const auto count = [&](int to) {
        pairs[size_t(prev) * n + size_t(to)] += 1;
        rows[size_t(prev)] += 1;
        nexts[size_t(to)] += 1;
        total += 1;
        prev = to;
    };
    for (const char16_t* p = text; *p; ++p) {
        const int i = index(QChar(*p).toLower().unicode());
        if (i)
            count(i);
        else if (prev)
            count(0);
    }
    if (prev)
        count(0);
    // Pairs the text never shows fall back on how common the next letter is.
    constexpr double kBackOff = 4;
    model.LogP.resize(n * n);
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < n; ++b) {
            const double single = (nexts[b] + 0.5) / (total + 0.5 * double(n));
            model.LogP[a * n + b] = float(std::log((pairs[a * n + b] + kBackOff * single) / (rows[a] + kBackOff)));
        }
    return model;
}

const TLetterModel& LatinModel()
{
    static const TLetterModel model = BuildModel(kWesternText, kLatinLetters, LatinIndex);
    return model;
}

const TLetterModel& CyrillicModel()
{
    static const TLetterModel model = BuildModel(kRussianText, kCyrillicLetters, CyrillicIndex);
    return model;
}

// Costs of what a reading makes of a byte that is no letter of either alphabet.
constexpr double kForeignLetter = -8;   // a letter of neither language (Serbian, ƒ, µ...)
constexpr double kPunctuation = -2;     // quotes, dashes, №, ©: tags hold them
constexpr double kSymbol = -7;          // box drawing, ±, ¤...: tags almost never do
constexpr double kControl = -12;        // C1 controls and undefined bytes
constexpr double kMixedLetter = -8;     // per letter of a word mixing Latin and Cyrillic letters
constexpr double kCaseFlip = -4;        // a capital right after a small letter inside a word

bool CommonPunctuation(char16_t c)
{
    static const char16_t marks[] = u"\u00A0«»„“”‘’‚–—…•·№©®°™¿¡€£´";
    for (const char16_t* m = marks; *m; ++m)
        if (*m == c)
            return true;
    return false;
}

// How well one reading of a word (a run of bytes that are ASCII letters or above 0x7F) fits the languages;
// Cyrillic gets the longest run of Cyrillic letters in it.
double ScoreReading(const QString& word, int& cyrillicRun)
{
    cyrillicRun = 0;
    const TLetterModel& latin = LatinModel();
    const TLetterModel& cyrillic = CyrillicModel();
    double score = 0;
    // The current run of letters: its letters' places, whether it holds Latin or Cyrillic ones.
    std::vector<std::pair<int, bool>> run;   // index, Cyrillic
    bool hasLatin = false, hasCyrillic = false;
    int flips = 0;
    bool prevLower = false;
    const auto flush = [&] {
        if (run.empty())
            return;
        if (hasLatin && hasCyrillic) {
            score += kMixedLetter * double(run.size());
        } else {
            if (hasCyrillic)
                cyrillicRun = std::max(cyrillicRun, int(run.size()));
            const TLetterModel& m = hasCyrillic ? cyrillic : latin;
            int prev = 0;
            for (const auto& [i, cyr] : run) {
                score += m.Next(prev, i);
                prev = i;
            }
            score += m.Next(prev, 0) + kCaseFlip * flips;
        }
        run.clear();
        hasLatin = hasCyrillic = false;
        flips = 0;
        prevLower = false;
    };
    for (const QChar ch : word) {
        const char16_t lower = ch.toLower().unicode();
        int i = LatinIndex(lower);
        bool cyr = false;
        if (!i) {
            i = CyrillicIndex(lower);
            cyr = i != 0;
        }
        if (i) {
            if (prevLower && ch.isUpper())
                ++flips;
            prevLower = ch.isLower();
            run.emplace_back(i, cyr);
            (cyr ? hasCyrillic : hasLatin) = true;
            continue;
        }
        flush();
        const char16_t c = ch.unicode();
        if (ch.isLetter())
            score += kForeignLetter;
        else if (c < 0xA0)
            score += kControl;
        else if (CommonPunctuation(c))
            score += kPunctuation;
        else
            score += kSymbol;
    }
    flush();
    return score;
}

// A slight lean towards the common code pages when two readings fit alike.
constexpr std::array<double, TCodePageEvidence::kCandidates> kPrior = {0, -0.5, -1, 0};
// How much better than the Western reading a Cyrillic one must fit.
constexpr double kCyrillicMargin = 4;
// A gap below this between the chosen reading and the next leaves the decision to the folder.
constexpr double kConfidentGap = 6;

bool AsciiLetter(uchar b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

struct TFolderEvidence {
    TCodePageEvidence Sum;
    QHash<QString, TCodePageEvidence> Files;
};

std::mutex gFolderLock;
QHash<QString, TFolderEvidence> gFolders;

}   // namespace

const std::array<int, TCodePageEvidence::kCandidates>& CandidateCodePages()
{
    static const std::array<int, TCodePageEvidence::kCandidates> pages = {1251, kCodePageKoi8R, 866, 1252};
    return pages;
}

void TCodePageEvidence::Add(const TCodePageEvidence& other)
{
    for (int k = 0; k < kCandidates; ++k)
        Score[size_t(k)] += other.Score[size_t(k)];
    HighBytes += other.HighBytes;
    Utf8Texts += other.Utf8Texts;
}

void TCodePageEvidence::AddText(const QByteArray& bytes)
{
    const qsizetype n = bytes.size();
    const char* d = bytes.constData();
    qsizetype i = 0;
    while (i < n && uchar(d[i]) < 0x80)
        ++i;
    if (i == n)
        return;
    if (LooksLikeUtf8(bytes)) {
        ++Utf8Texts;
        return;
    }
    const auto& pages = CandidateCodePages();
    for (i = 0; i < n;) {
        const uchar b = uchar(d[i]);
        if (b < 0x80 && !AsciiLetter(b)) {
            ++i;
            continue;
        }
        const qsizetype from = i;
        int high = 0;
        while (i < n && (uchar(d[i]) >= 0x80 || AsciiLetter(uchar(d[i])))) {
            high += uchar(d[i]) >= 0x80;
            ++i;
        }
        if (!high)
            continue;
        HighBytes += high;
        const QByteArray word = QByteArray::fromRawData(d + from, i - from);
        std::array<double, kCandidates> scores{};
        std::array<int, kCandidates> cyrillicRun{};
        for (size_t k = 0; k < pages.size(); ++k)
            scores[k] = ScoreReading(DecodeCodePage(word, pages[k]), cyrillicRun[k]);
        // A Cyrillic reading gains only through Cyrillic words: a lone letter ("у", "а") or punctuation made of
        // an accented letter proves nothing.
        constexpr size_t kWestern = kCandidates - 1;
        for (size_t k = 0; k < kWestern; ++k)
            if (cyrillicRun[k] < 2)
                scores[k] = std::min(scores[k], scores[kWestern]);
        for (size_t k = 0; k < pages.size(); ++k)
            Score[k] += scores[k] + kPrior[k];
    }
}

bool LooksLikeUtf8(const QByteArray& bytes)
{
    const qsizetype n = bytes.size();
    int multi = 0;
    for (qsizetype i = 0; i < n;) {
        const uchar b = uchar(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const int need = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
        if (need < 0)
            return false;
        uint cp = b & (0x3F >> need);
        int k = 1;
        for (; k <= need && i + k < n; ++k) {
            const uchar c = uchar(bytes[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (c & 0x3F);
        }
        if (k <= need)
            break;   // cut off at the end of a fixed-size field
        const bool overlong = (need == 2 && cp < 0x800) || (need == 3 && cp < 0x10000);
        const bool plausible = (cp >= 0xA0 && cp <= 0x24F) || (cp >= 0x370 && cp <= 0x4FF) ||
                               (cp >= 0x2010 && cp <= 0x206F) || (cp >= 0x20A0 && cp <= 0x20CF) || cp == 0x2116 ||
                               cp == 0x2122;
        if (overlong || !plausible)
            return false;
        ++multi;
        i += need + 1;
    }
    return multi > 0;
}

int ChooseCodePage(const TCodePageEvidence& evidence, bool* confident)
{
    if (confident)
        *confident = true;
    if (evidence.HighBytes == 0)
        return evidence.Utf8Texts ? kCodePageUtf8 : 0;
    const auto& s = evidence.Score;
    constexpr size_t kWestern = 3;
    size_t cyr = 0;
    for (size_t k = 1; k < kWestern; ++k)
        if (s[k] > s[cyr])
            cyr = k;
    double otherCyr = -1e300;
    for (size_t k = 0; k < kWestern; ++k)
        if (k != cyr)
            otherCyr = std::max(otherCyr, s[k]);
    const double margin = s[cyr] - s[kWestern];
    if (margin > kCyrillicMargin) {
        if (confident)
            *confident = std::min(margin - kCyrillicMargin, s[cyr] - otherCyr) >= kConfidentGap;
        return CandidateCodePages()[cyr];
    }
    if (confident)
        *confident = kCyrillicMargin - margin >= kConfidentGap;
    return CandidateCodePages()[kWestern];
}

int DetectCodePage(const QByteArray& bytes)
{
    TCodePageEvidence evidence;
    evidence.AddText(bytes);
    return ChooseCodePage(evidence);
}

int ChooseCodePageInFolder(const QString& filePath, const TCodePageEvidence& song, bool record)
{
    bool confident = true;
    const int own = ChooseCodePage(song, &confident);
    if (song.HighBytes == 0)
        return own;
    const QString folder = filePath.left(std::max<qsizetype>(0, filePath.lastIndexOf(QLatin1Char('/'))));
    std::lock_guard<std::mutex> guard(gFolderLock);
    if (gFolders.size() > 256 && !gFolders.contains(folder))
        gFolders.clear();
    TFolderEvidence& f = gFolders[folder];
    if (!record) {
        TCodePageEvidence sum = f.Sum;
        if (!f.Files.contains(filePath))
            sum.Add(song);
        return confident ? own : ChooseCodePage(sum);
    }
    const auto old = f.Files.constFind(filePath);
    if (old != f.Files.constEnd()) {
        TCodePageEvidence minus;
        for (int k = 0; k < TCodePageEvidence::kCandidates; ++k)
            minus.Score[size_t(k)] = -old->Score[size_t(k)];
        minus.HighBytes = -old->HighBytes;
        minus.Utf8Texts = -old->Utf8Texts;
        f.Sum.Add(minus);
    }
    f.Files.insert(filePath, song);
    f.Sum.Add(song);
    return confident ? own : ChooseCodePage(f.Sum);
}

void ForgetFolderEvidence()
{
    std::lock_guard<std::mutex> guard(gFolderLock);
    gFolders.clear();
}
