// The code page detector over real song titles, artists and albums written in each 8-bit code page.
#include "platform/CodePage.h"
#include "platform/CodePageDetect.h"
#include "support/TestSupport.h"

#include <QStringList>

namespace {

// Two to six words each, as tags hold them; none of them is in the detector's own text.
const char* const kRussian[] = {
    "Кино — Группа крови",
    "Звезда по имени Солнце",
    "Алла Пугачёва - Миллион алых роз",
    "Владимир Высоцкий - Кони привередливые",
    "Машина времени - Поворот",
    "Аквариум - Город золотой",
    "Борис Гребенщиков",
    "ДДТ - Что такое осень",
    "Юрий Шевчук",
    "Наутилус Помпилиус - Прогулки по воде",
    "Скованные одной цепью",
    "Земфира - Хочешь?",
    "Земфира - Искала",
    "Сплин - Выхода нет",
    "Мумий Тролль - Утекай",
    "Би-2 - Полковнику никто не пишет",
    "Агата Кристи - Как на войне",
    "Король и Шут - Лесник",
    "Кукла колдуна",
    "Ария - Беспечный ангел",
    "Любэ - Конь",
    "Любэ - Комбат",
    "Чайф - Аргентина-Ямайка 5:0",
    "Танцы минус - Город",
    "Мельница - Ночная кобыла",
    "Пикник - Иероглиф",
    "Сектор Газа - Ночь перед Рождеством",
    "Андрей Макаревич",
    "Виктор Цой - Последний герой",
    "Пачка сигарет",
    "Кино - Кукушка",
    "Восьмиклассница",
    "Спокойная ночь",
    "Звери - Районы-кварталы",
    "Руки Вверх - Крошка моя",
    "Крематорий - Мусорный ветер",
    "Сплин - Романс",
    "Александр Розенбаум - Вальс-бостон",
    "Булат Окуджава - Песенка о солдатских сапогах",
    "Эдуард Хиль - Зимний вечер",
    "Браво - Этот город",
    "Ночные снайперы",
    "Диана Арбенина",
    "Смысловые галлюцинации - Вечно молодой",
    "Ноль - Человек и кошка",
    "Чиж и Ко - Фантом",
    "Гражданская оборона - Всё идёт по плану",
    "Егор Летов",
    "Янка Дягилева - Домой",
    "Нервы - Батареи",
    "Баста - Сансара",
    "Ёлка - Прованс",
    "Валерий Меладзе - Сэра",
    "Ирина Аллегрова - Младший лейтенант",
    "Филипп Киркоров - Зайка моя",
    "Лучшие песни",
    "Золотая коллекция",
    "Песни о любви",
    "Русский рок",
    "Дискотека 80-х",
    "Ласковый май - Белые розы",
    "Голубой вагон",
    "Песенка крокодила Гены",
    "Кино - Звезда по имени Солнце (1989)",
    "Мираж - Музыка нас связала",
    "Сплин - Орбит без сахара",
    "Аквариум - Поезд в огне",
    "Машина времени - За тех, кто в море",
    "Високосный год - Тихий огонёк",
    "Лесоповал - Я куплю тебе дом",
    "Михаил Круг - Владимирский централ",
    "Кар-Мэн - Лондон, гуд бай!",
    "Наутилус Помпилиус - Я хочу быть с тобой",
    "Кино - Группа крови (1988)",
    "Алиса - Трасса Е95",
    "Агата Кристи - Сказочная тайга",
    "Мумий Тролль - Морская",
    "ДДТ - Родина",
    "Ария - Герой асфальта",
    "Секрет - Привет",
    "Зоопарк - Лето",
    "Максим Леонидов - Видение",
    "Юрий Антонов - Море",
    "Татьяна Буланова - Ясный мой свет",
    "Дельфин - Весна",
    "Сплин - Моё сердце",
    "Би-2 - Варвара",
    "Сурганова и оркестр",
    "Чайф - Ой-йо",
    "Пётр Лещенко - Чубчик",
    "Леонид Утёсов - Сердце",
    "Марк Бернес - Журавли",
    "Муслим Магомаев - Свадьба",
    "Песняры - Беловежская пуща",
    "Самоцветы - Мой адрес Советский Союз",
    "Кристина Орбакайте",
    "Полина Гагарина - Кукушка",
    "Сектор Газа - Лирика",
    "Ленинград - Лабутены",
    "Кино - Хочу перемен!",
    "Город 312 - Вне зоны доступа",
};

const char* const kWestern[] = {
    "Café del Mar",
    "Sigur Rós - Hoppípolla",
    "Motörhead - Ace of Spades",
    "Mötley Crüe - Dr. Feelgood",
    "Björk - Jóga",
    "Édith Piaf - La Vie en rose",
    "Françoise Hardy - Tous les garçons et les filles",
    "Mylène Farmer - Désenchantée",
    "Céline Dion - Pour que tu m'aimes encore",
    "Beyoncé - Déjà Vu",
    "Blue Öyster Cult",
    "Hüsker Dü - Zen Arcade",
    "Röyksopp - Eple",
    "Maná - Rayando el sol",
    "Héroes del Silencio - Entre dos tierras",
    "Rosalía - Malamente",
    "Andrés Calamaro - Flaca",
    "Vicente Fernández - El Rey",
    "Shakira - Ojos Así",
    "¿Dónde Están los Ladrones?",
    "Joaquín Sabina - 19 días y 500 noches",
    "Alejandro Sanz - Corazón partío",
    "João Gilberto - Chega de Saudade",
    "Tom Jobim - Águas de Março",
    "Elis Regina - Como Nossos Pais",
    "Amália Rodrigues - Barco Negro",
    "Mariza - Ó Gente da Minha Terra",
    "Eros Ramazzotti - Più bella cosa",
    "Fabrizio De André - Bocca di Rosa",
    "Die Ärzte - Schrei nach Liebe",
    "Herbert Grönemeyer - Männer",
    "Peter Maffay - Über sieben Brücken",
    "Nina Hagen - Du hast den Farbfilm vergessen",
    "Lars Winnerbäck - Hugger i sten",
    "Ted Gärdestad - Sol, vind och vatten",
    "Åge Aleksandersen - Lys og varme",
    "Sissel Kyrkjebø",
    "Múm - Green Grass of Tunnel",
    "Ólafur Arnalds",
    "Les Négresses Vertes",
    "Noir Désir - Le vent nous portera",
    "Téléphone - Un autre monde",
    "Indochine - L'aventurier",
    "Charles Aznavour - La Bohème",
    "Yann Tiersen - Comptine d'un autre été",
    "Édith Piaf - L'Hymne à l'amour",
    "À bout de souffle",
    "Cœur de pirate - Comme des enfants",
    "Queen - Don’t Stop Me Now",
    "Guns N’ Roses – November Rain",
    "Sinéad O’Connor - Nothing Compares 2 U",
    "Motörhead – Overkill",
    "Les Misérables",
    "Ça plane pour moi",
    "Plastic Bertrand - Ça plane pour moi",
    "Señorita",
    "Mañana",
    "Jürgen Drews - Ein Bett im Kornfeld",
    "Die Fantastischen Vier – Mfg",
    "Café Tacvba - Eres",
    "Ennio Morricone - C'era una volta il West",
    "Dalida - Bambino",
    "Stromae - Papaoutai",
    "Zaz - Je veux",
    "Mecano - Hijo de la Luna",
    "Selena - Como la Flor",
    "Gipsy Kings - Bamboléo",
    "Kent - Musik non stop",
    "Mew - Comforting Sounds",
    "Kim Larsen - Papirsklip",
    "Gasolin’ - Kvinde min",
    "Jónsi - Go Do",
    "Alizée - Moi… Lolita",
    "Vanessa Paradis - Joe le taxi",
    "Renaud - Mistral gagnant",
    "Michel Sardou - Les lacs du Connemara",
    "Joe Dassin - L’été indien",
    "Georges Brassens - Les copains d’abord",
    "Léo Ferré - Avec le temps",
    "Gilbert Bécaud - Et maintenant",
    "Jean-Jacques Goldman - Là-bas",
    "Patricia Kaas - Mon mec à moi",
    "Enya - Orinoco Flow",
    "Sinéad O'Connor",
    "Los Lobos - La Bamba",
    "Manu Chao - Me gustas tú",
    "Luis Fonsi - Despacito",
    "Caetano Veloso - Sozinho",
    "Chico Buarque - Construção",
    "Astrud Gilberto - The Girl from Ipanema",
    "Zé Ramalho - Avôhai",
    "Xutos & Pontapés - Contentores",
    "Mö - Lean On",
    "Tiësto - Adagio for Strings",
    "Aphex Twin – Ageispolis",
    "Daft Punk – Digital Love",
    "Skunk Anansie – Hedonism",
    "Ace of Base – All That She Wants",
    "DJ Ötzi - Hey Baby",
    "Nena – 99 Luftballons",
    "Falco – Rock Me Amadeus",
    "Kraftwerk – Trans-Europa Express",
    "Röyksopp – Poor Leno",
    "Mötley Crüe – Kickstart My Heart",
    "Sébastien Tellier – La Ritournelle",
};

bool IsCyrillicPage(int cp) { return cp == 1251 || cp == kCodePageKoi8R || cp == 866; }

}   // namespace

TEST(CodePageDetect, RussianPhrasesInEachCodePage)
{
    for (const int cp : {1251, kCodePageKoi8R, 866}) {
        int right = 0, total = 0;
        QStringList wrong;
        for (const char* phrase : kRussian) {
            const QString text = QString::fromUtf8(phrase);
            for (const QString& form : {text, text.toUpper()}) {
                const QByteArray bytes = EncodeCodePage(form, cp);
                const int found = DetectCodePage(bytes);
                ++total;
                if (found == cp)
                    ++right;
                else
                    wrong << form + QStringLiteral(" -> ") + CodePageName(found);
            }
        }
        EXPECT_GE(right * 100, total * 97) << CodePageName(cp).toStdString() << ": " << right << "/" << total << " "
                                           << wrong.join(QStringLiteral("; ")).toStdString();
    }
}

TEST(CodePageDetect, WesternTextIsNeverMadeCyrillic)
{
    for (const int cp : {1252, kCodePageLatin1}) {
        for (const char* phrase : kWestern) {
            const QString text = QString::fromUtf8(phrase);
            for (const QString& form : {text, text.toUpper(), text.toLower()}) {
                if (!IsRepresentableIn(form, cp))
                    continue;
                const QByteArray bytes = EncodeCodePage(form, cp);
                const int found = DetectCodePage(bytes);
                EXPECT_FALSE(IsCyrillicPage(found)) << form.toStdString() << " in " << CodePageName(cp).toStdString()
                                                    << " read as " << CodePageName(found).toStdString();
                if (!IsCyrillicPage(found) && found) {
                    EXPECT_EQ(DecodeCodePage(bytes, found), form);
                }
            }
        }
    }
}

TEST(CodePageDetect, Utf8StoredAsEightBitIsFound)
{
    for (const auto& list : {std::vector<const char*>(std::begin(kRussian), std::end(kRussian)),
                             std::vector<const char*>(std::begin(kWestern), std::end(kWestern))})
        for (const char* phrase : list) {
            const QByteArray bytes(phrase);
            const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
            EXPECT_EQ(DetectCodePage(bytes), ascii ? 0 : kCodePageUtf8) << phrase;
        }
}

TEST(CodePageDetect, ShortSongIsDecidedByItsFolder)
{
    const auto evidence = [](const char* text, int cp) {
        TCodePageEvidence e;
        e.AddText(EncodeCodePage(QString::fromUtf8(text), cp));
        return e;
    };
    // One short word in capitals reads about as well in KOI8-R as in 1251.
    ForgetFolderEvidence();
    EXPECT_NE(ChooseCodePageInFolder(QStringLiteral("/music/b/01.mp3"), evidence("ЛЮБЭ", 1251)), 1251);
    for (const char* title : {"Группа крови", "Звезда по имени Солнце", "Восьмиклассница"})
        EXPECT_EQ(ChooseCodePageInFolder(QStringLiteral("/music/a/") + QString::fromUtf8(title), evidence(title, 1251)),
                  1251);
    EXPECT_EQ(ChooseCodePageInFolder(QStringLiteral("/music/a/04.mp3"), evidence("ЛЮБЭ", 1251)), 1251);
    // A song read again counts once: its folder's verdict does not drift.
    for (int i = 0; i < 20; ++i)
        ChooseCodePageInFolder(QStringLiteral("/music/c/01.mp3"), evidence("Группа крови", kCodePageKoi8R));
    ChooseCodePageInFolder(QStringLiteral("/music/c/02.mp3"), evidence("Звезда по имени Солнце", 1251));
    ChooseCodePageInFolder(QStringLiteral("/music/c/03.mp3"), evidence("Восьмиклассница", 1251));
    EXPECT_EQ(ChooseCodePageInFolder(QStringLiteral("/music/c/04.mp3"), evidence("ЛЮБЭ", 1251)), 1251);
    ForgetFolderEvidence();
}

TEST(CodePageDetect, AutoTagTextRoundTripsItsOwnBytes)
{
    ASSERT_TRUE(SetAnsiCodePage(QStringLiteral("auto")));
    EXPECT_TRUE(AnsiCodePageIsAuto());
    const QByteArray koi8 = EncodeCodePage(QStringLiteral("Мумий Тролль"), kCodePageKoi8R);
    // Alone, a text is judged by itself; ASCII stays as it is.
    EXPECT_EQ(TagAnsiToUnicode(koi8), QStringLiteral("Мумий Тролль"));
    EXPECT_EQ(TagAnsiToUnicode(QByteArray("Ace of Spades")), QStringLiteral("Ace of Spades"));
    {
        TTagTextScope scope;
        const QString undecided = TagAnsiToUnicode(koi8);
        EXPECT_TRUE(scope.SawUndecided());
        EXPECT_TRUE(HasUndecidedBytes(undecided));
        // Whatever code page new text goes into, undecided text goes back as the bytes it came from.
        EXPECT_EQ(TagUnicodeToAnsi(undecided, 1252), koi8);
        EXPECT_EQ(TagUnicodeToAnsi(undecided + QStringLiteral(" — Утекай"), kCodePageKoi8R),
                  koi8 + EncodeCodePage(QStringLiteral(" — Утекай"), kCodePageKoi8R));
        EXPECT_EQ(DecideText(undecided, kCodePageKoi8R), QStringLiteral("Мумий Тролль"));
        {
            TTagTextScope forced(866);
            EXPECT_EQ(TagAnsiToUnicode(EncodeCodePage(QStringLiteral("Ария"), 866)), QStringLiteral("Ария"));
            EXPECT_EQ(TagUnicodeToAnsi(QStringLiteral("Ария")), EncodeCodePage(QStringLiteral("Ария"), 866));
        }
    }
    // A fixed code page reads every text in it, undecided or not.
    ASSERT_TRUE(SetAnsiCodePage(QStringLiteral("1251")));
    EXPECT_FALSE(AnsiCodePageIsAuto());
    {
        TTagTextScope scope;
        EXPECT_EQ(TagAnsiToUnicode(EncodeCodePage(QStringLiteral("Кино"), 1251)), QStringLiteral("Кино"));
        EXPECT_FALSE(scope.SawUndecided());
    }
    SetAnsiCodePage(QStringLiteral("1252"));
}
