#include "ui/browser/SongListModel.h"

#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "platform/FileUtils.h"
#include "ui/window/Images.h"

#include <QCollator>
#include <QItemSelectionModel>
#include <QLocale>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// The members of the six tag columns, in column order from 1.
QString TSong::*const kTagColumnFields[6] = {&TSong::Track, &TSong::Title, &TSong::Artist,
                                             &TSong::Album, &TSong::Year,  &TSong::Genre};

// The fields of the columns after the folder.
const std::vector<const TSongFieldInfo*>& LaterColumnFields()
{
    static const std::vector<const TSongFieldInfo*> fields = [] {
        std::vector<const TSongFieldInfo*> list;
        for (const TSongFieldInfo& f : SongFieldTable())
            if (std::find(std::begin(kTagColumnFields), std::end(kTagColumnFields), f.Member) ==
                std::end(kTagColumnFields))
                list.push_back(&f);
        return list;
    }();
    return fields;
}

}   // namespace

int TSongListModel::FieldColumnCount() { return int(LaterColumnFields().size()); }

int TSongListModel::FieldColumn(QString TSong::*member)
{
    for (int i = 0; i < 6; ++i)
        if (kTagColumnFields[i] == member)
            return i + 1;
    const auto& later = LaterColumnFields();
    for (size_t i = 0; i < later.size(); ++i)
        if (later[i]->Member == member)
            return kColumns + int(i);
    return -1;
}

QString TSong::*TSongListModel::ColumnField(int column)
{
    if (column >= 1 && column <= 6)
        return kTagColumnFields[column - 1];
    if (column >= kColumns && column < kColumns + FieldColumnCount())
        return LaterColumnFields()[size_t(column - kColumns)]->Member;
    return nullptr;
}

TSongListModel::TSongListModel(QObject* parent)
    : QAbstractTableModel(parent),
      FTitles({QStringLiteral("Имя"), QStringLiteral("Номер"), QStringLiteral("Название"),
               QStringLiteral("Исполнитель"), QStringLiteral("Альбом"), QStringLiteral("Год"), QStringLiteral("Жанр"),
               QStringLiteral("Папка")})
{
}

int TSongListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(FRows.size()); }

int TSongListModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return int(FTitles.size()) + (FSongs ? FieldColumnCount() : 0);
}

void TSongListModel::SetSongs(const TSongs* songs)
{
    beginResetModel();
    FSongs = songs;
    endResetModel();
}

QString TSongListModel::CellText(const TSongListRow& row, int column) const
{
    if (column == 0)
        return row.Caption;
    if (column < kColumns)
        return column == kFolderColumn ? row.Folder : row.Sub[column - 1];
    if (!row.Preview.isEmpty()) {
        const auto preview = row.Preview.constFind(column);
        if (preview != row.Preview.constEnd())
            return preview.value();
    }
    QString TSong::*member = ColumnField(column);
    const int song = row.Data - 1;
    if (!FSongs || !member || song < 0 || song >= FSongs->Count())
        return QString();
    return (*FSongs)[song].*member;
}

void TSongListModel::SetPreview(int row, int column, const QString& text)
{
    if (row < 0 || row >= FRows.size())
        return;
    if (column >= 1 && column <= 6) {
        SetSubItem(row, column - 1, text);
        return;
    }
    if (!FSongs || column < kColumns || column >= columnCount() || CellText(FRows[row], column) == text)
        return;
    FRows[row].Preview.insert(column, text);
    Q_EMIT dataChanged(index(row, column), index(row, column));
}

void TSongListModel::RefreshFieldColumns()
{
    if (!FSongs || FRows.isEmpty())
        return;
    for (TSongListRow& row : FRows)
        row.Preview.clear();
    Q_EMIT dataChanged(index(0, kColumns), index(int(FRows.size()) - 1, columnCount() - 1));
}

QVariant TSongListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= FRows.size())
        return {};
    const TSongListRow& row = FRows.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (role == Qt::ToolTipRole && column != 0)
            return {};
        if (column >= kColumns) {
            // Lyrics and comments fit one line of the list.
            QString text = CellText(row, column);
            if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
                text = text.simplified();
            return text;
        }
        return CellText(row, column);
    case Qt::DecorationRole:
        if (column == 0 && row.Image >= 0)
            return FileImage(row.Image);
        return {};
    case Qt::UserRole: return row.Data;
    default: return {};
    }
}

QVariant TSongListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section < FTitles.size())
        return FTitles.at(section);
    if (FSongs && section >= kColumns && section < columnCount())
        return QString::fromUtf8(LaterColumnFields()[size_t(section - kColumns)]->Caption);
    return {};
}

void TSongListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columnCount() || FRows.size() < 2)
        return;
    QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Each distinct text gets a rank once, from its collation key, and the rows are sorted by rank: a list of
    // 100,000 songs asked the collator two million times, most of them about the same few artists and years.
    QHash<QString, int> distinct;
    QVector<int> rankOf(FRows.size());
    QStringList texts;
    for (int i = 0; i < FRows.size(); ++i) {
        if (FRows[i].Data == 0)
            continue;
        const QString cell = CellText(FRows[i], column);
        const auto found = distinct.constFind(cell);
        if (found != distinct.constEnd()) {
            rankOf[i] = found.value();
        } else {
            rankOf[i] = int(texts.size());
            distinct.insert(cell, rankOf[i]);
            texts.append(cell);
        }
    }
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(texts.size()));
    for (const QString& t : texts)
        keys.push_back(collator.sortKey(t));
    QVector<int> byKey(texts.size());
    std::iota(byKey.begin(), byKey.end(), 0);
    std::sort(byKey.begin(), byKey.end(), [&](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
    // Texts the collator holds equal (differing in case only) share a rank, so their rows keep their order.
    QVector<int> rankOfText(texts.size());
    for (int i = 0, rank = 0; i < byKey.size(); ++i) {
        if (i > 0 && keys[size_t(byKey[i - 1])].compare(keys[size_t(byKey[i])]) != 0)
            ++rank;
        rankOfText[byKey[i]] = rank;
    }
    for (int i = 0; i < FRows.size(); ++i)
        if (FRows[i].Data != 0)
            rankOf[i] = rankOfText[rankOf[i]];
    QVector<int> byOrder(FRows.size());
    std::iota(byOrder.begin(), byOrder.end(), 0);
    std::stable_sort(byOrder.begin(), byOrder.end(), [&](int a, int b) {
        const bool songA = FRows[a].Data != 0, songB = FRows[b].Data != 0;
        if (songA != songB)
            return !songA;   // rows without a song stay first, as listed
        if (!songA)
            return false;
        return order == Qt::AscendingOrder ? rankOf[a] < rankOf[b] : rankOf[a] > rankOf[b];
    });
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QVector<int> newRowOf(FRows.size());
    QVector<TSongListRow> rows;
    rows.reserve(FRows.size());
    for (int i = 0; i < byOrder.size(); ++i) {
        newRowOf[byOrder[i]] = i;
        rows.append(std::move(FRows[byOrder[i]]));
    }
    FRows.swap(rows);
    QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from)
        to.append(this->index(newRowOf[index.row()], index.column()));
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TSongListModel::Clear()
{
    if (FRows.isEmpty())
        return;
    beginResetModel();
    FRows.clear();
    FRows.squeeze();
    endResetModel();
}

int TSongListModel::AddRow(const TSongListRow& row)
{
    const int at = int(FRows.size());
    beginInsertRows(QModelIndex(), at, at);
    FRows.append(row);
    endInsertRows();
    return at;
}

void TSongListModel::AddRows(const QVector<TSongListRow>& rows)
{
    if (rows.isEmpty())
        return;
    const int at = int(FRows.size());
    beginInsertRows(QModelIndex(), at, at + int(rows.size()) - 1);
    FRows.append(rows);
    endInsertRows();
}

void TSongListModel::SetRow(int i, const TSongListRow& row)
{
    FRows[i] = row;
    Q_EMIT dataChanged(index(i, 0), index(i, columnCount() - 1));
}

void TSongListModel::SetSubItem(int row, int sub, const QString& text)
{
    if (row < 0 || row >= FRows.size() || sub < 0 || sub >= 6 || FRows[row].Sub[sub] == text)
        return;
    FRows[row].Sub[sub] = text;
    Q_EMIT dataChanged(index(row, sub + 1), index(row, sub + 1));
}

void TSongListModel::SetCaption(int row, const QString& text)
{
    if (row < 0 || row >= FRows.size() || FRows[row].Caption == text)
        return;
    FRows[row].Caption = text;
    Q_EMIT dataChanged(index(row, 0), index(row, 0));
}

void TSongListModel::SetFirstColumnTitle(const QString& title)
{
    if (FTitles.value(0) == title)
        return;
    FTitles[0] = title;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, 0);
}

void TSongListModel::SetColumnTitles(const QStringList& titles)
{
    beginResetModel();
    FTitles = QStringList{FTitles.value(0)} + titles;
    endResetModel();
}

namespace {
constexpr int kCueTrackImage = 6;
}   // namespace

TSongListRow SongRow(const TSong& song, int index)
{
    TSongListRow row;
    row.Caption = FileNameOnly(song.FileName);
    row.Sub[0] = song.Track;
    row.Sub[1] = song.Title;
    row.Sub[2] = song.Artist;
    row.Sub[3] = song.Album;
    row.Sub[4] = song.Year;
    row.Sub[5] = song.Genre;
    row.Image = FileImageIndex(song.FileName);
    row.Data = index + 1;
    return row;
}

TSongListRow CueTrackRow(const TSong& song, int index)
{
    TSongListRow row = SongRow(song, index);
    row.Caption = song.Title.isEmpty() ? QStringLiteral("Трек %1").arg(song.Track) : song.Title;
    row.Image = kCueTrackImage;
    return row;
}

int AddFileToList(TSongListModel& model, const QString& fileName, TSongs& songs)
{
    const int index = AddFileToSongs(fileName, songs);
    return model.AddRow(SongRow(songs[index], index));
}

void RefreshFileList(TSongListModel* model, const TSongs& songs)
{
    if (!model)
        return;
    model->SetFirstColumnTitle(QStringLiteral("Имя"));
    for (int i = 0; i < model->Count(); ++i) {
        const TSongListRow& old = model->Row(i);
        const int song = old.Data - 1;
        if (song < 0 || song >= songs.Count())
            continue;
        TSongListRow row = old.Image == kCueTrackImage ? CueTrackRow(songs[song], song) : SongRow(songs[song], song);
        // CD tracks keep the image they were listed with; every row keeps its folder.
        row.Image = old.Image;
        row.Folder = old.Folder;
        bool same = row.Caption == old.Caption;
        for (int k = 0; k < 6 && same; ++k)
            same = row.Sub[k] == old.Sub[k];
        if (!same)
            model->SetRow(i, row);
    }
    model->RefreshFieldColumns();
}

void RefreshTitleList(TSongListModel* model, const TSongs& songs)
{
    if (!model)
        return;
    for (int i = 0; i < model->Count(); ++i) {
        const int song = model->Row(i).Data - 1;
        if (song < 0 || song >= songs.Count())
            continue;
        model->SetCaption(i, songs[song].Title);
        model->SetSubItem(i, 0, songs[song].Artist);
        model->SetSubItem(i, 1, songs[song].Album);
    }
}

QVector<int> SelectedRows(const QItemSelectionModel* selection)
{
    QVector<int> rows;
    if (!selection)
        return rows;
    for (const QModelIndex& index : selection->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QVector<int> SelectedSongs(const TSongListModel* model, const QItemSelectionModel* selection)
{
    QVector<int> songs;
    if (!model)
        return songs;
    for (int row : SelectedRows(selection)) {
        if (row < model->Count() && model->Row(row).Data > 0)
            songs.append(model->Row(row).Data - 1);
    }
    return songs;
}

bool HasSelectedSong(const TSongListModel* model, const QItemSelectionModel* selection, const QString& listName)
{
    if (!model || !selection || !selection->hasSelection())
        return false;
    if (listName == QLatin1String("lvIPod"))
        return true;
    return !SelectedSongs(model, selection).isEmpty();
}

bool HasSeveralSelectedSongs(const TSongListModel* model, const QItemSelectionModel* selection)
{
    return SelectedSongs(model, selection).size() >= 2;
}

int FirstSelectedSong(const TSongListModel* model, const QItemSelectionModel* selection)
{
    if (!model)
        return -1;
    for (int row : SelectedRows(selection)) {
        if (row < model->Count() && model->Row(row).Data > 0)
            return row;
    }
    return -1;
}
