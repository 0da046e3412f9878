/*
 * Loads, shows and saves the open project. LoadFromFile loads every Packet with its Registers
 * before any Chanal, so channels resolve against an index of all registers; it then loads the
 * Screen's VItems against an index of channels. NavStack holds the entered folders, with the card
 * item on top in card mode, and decides what RefreshView lists. That is either one level of view
 * items, mapped through shownItems_, or sorted copies of the card reader's entries, mapped through
 * cardEntries_. The selected row feeds the detail panel, whose write button queues writes for the
 * polling master. Save puts register values and view settings back into the same parsed document.
 */
#include "ProjectXML.h"

#include "IconLibrary.h"
#include "MessageBox.h"
#include "NumberText.h"
#include "PanelDetal.h"
#include "ProjectListView.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

const QString TXMLProject::LoadFailedText =
    QStringLiteral("Не получилось загрузать файл, возможно фаил поврежден!");
const QString TXMLProject::NoDeviceText =
    QStringLiteral("Не найдено описание проекта, возможно фаил поврежден!");
const QString TXMLProject::BadAddressText =
    QStringLiteral("Ошибка в извлечении сетевого адреса. Адрес будет 210!");
const QString TXMLProject::CaptionText = QStringLiteral("Внимание");
const QString TXMLProject::WriteFailedText = QStringLiteral("Неудалось записать фаил");
const QString TXMLProject::WriteFailedCaption = QStringLiteral("Ошибка.");
const QString TXMLProject::NoProjectText = QStringLiteral("Нет устройства");
const QString TXMLProject::FolderText = QStringLiteral("<Папка>");

namespace {

// The break between a message and what it adds, as the system writes it: line feed,
// carriage return.
const QString kBreak = QStringLiteral("\n\r");

// Every load and warning message goes out under the same caption, with the platform's default
// buttons and icon.
void Attention(const QString& text) {
    platform::MessageBox(text, TXMLProject::CaptionText);
}

// Calls take(element) for each child element with this local name, in document order,
// until one returns false.
bool ForEachChild(const platform::XmlElement& parent, const QString& localName,
                  const std::function<bool(const platform::XmlElement&)>& take) {
    // Text, comment and other non-element children are skipped, so only elements with a matching
    // local name reach take.
    const platform::XmlNodeList nodes = parent.ChildNodes();
    for (int i = 0; i < nodes.Count(); ++i) {
        const platform::XmlNode node = nodes.Item(i);
        // A false from take stops the walk at once, and the remaining children are never visited.
        if (node.IsElement() && node.LocalName() == localName && !take(node.ToElement()))
            return false;
    }
    return true;
}

// The caption bytes of a card entry: the name, and for a file "." and the extension,
// all as stored on the card.
QByteArray CaptionBytes(const TCardEntry& entry) {
    return entry.Kind == ckDir ? entry.Name : entry.Name + '.' + entry.Ext;
}

// Lays the widget over the whole of its parent, through the parent's layout (made when
// the parent has none yet).
void FillParent(QWidget* widget) {
    // A widget without a parent is left as it is: there is nothing to fill.
    QWidget* parent = widget->parentWidget();
    if (!parent)
        return;
    QLayout* layout = parent->layout();
    if (!layout) {
        // A layout is made only for a parent that has none, with no margins or spacing, so the
        // widget covers the parent edge to edge.
        layout = new QVBoxLayout(parent);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(widget);
}

} // namespace

// QUrl::fromLocalFile turns the path into a file URL, so a path with spaces or backslashes still
// opens.
bool OpenWithDesktop(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// ---- Create and Destroy -----------------------------------------------------------------

TXMLProject::TXMLProject(TProjectHost& host, TProjectLinkParts parts) : host_(host) {
    // The list is built first, so the signal connections below can use it as their context; they
    // drop by themselves when the list is destroyed.
    ListView = new TProjectListView(host.MainPanel());
    FillParent(ListView);
    // Any selection change re-feeds the detail panel, and activating a row (double-click or Enter)
    // opens it.
    QObject::connect(ListView, &TProjectListView::SelectionTouched, ListView,
                     [this] { ShowSelectedDetail(); });
    QObject::connect(ListView, &TProjectListView::RowActivated, ListView,
                     [this] { OpenSelected(); });

    Detail = new TPanelDetal(host.ServisePanel());
    FillParent(Detail);
    // The panel's write button reaches the project only through this callback; WriteValue reads
    // the panel's Item and inputs.
    Detail->OnWrite = [this](QObject*) { WriteValue(); };

    // When the caller gives no clock, the system clock drives the port thread.
    platform::Clock& clock = parts.Clock ? *parts.Clock : platform::SystemClock();
    DataMaster = std::make_unique<TDataMaster>(host.MainWindowLink(), host.ConnectProcessLink(),
                                               clock, parts.MakeLine);
    // The box hand-over is optional: a host that returns nullptr leaves the master without it.
    if (TBoxHandOver* boxes = host.BoxHandOver())
        DataMaster->SetBoxHandOver(boxes);
    DataMaster->SetWaitHook(host.WaitHook());
    // The card reader gets its own clock only when one is given; otherwise it pauses on the link's
    // clock.
    DataMaster->MMC().SetClock(parts.CardClock ? *parts.CardClock : clock);
    DataMaster->MMC().Prompt = host.RetryPrompt();
    DataMaster->MMC().Progress = host.CardProgress();
}

// Order matters: the master stops first, then the panel lets go of its item, then items and lists
// are freed, and only then are the widgets deleted.
TXMLProject::~TXMLProject() {
    // The port thread reads packets, registers and writes until the master has gone.
    DataMaster.reset();
    // Detail->Item points into Items, so it is cleared before FreeLoaded frees the items.
    if (Detail)
        Detail->Item = nullptr;
    FreeLoaded();
    if (ListView) {
        // The list's signals are cut before it is deleted, so a selection change during deletion
        // cannot call back into a project being torn down.
        QObject::disconnect(ListView, nullptr, nullptr, nullptr);
        delete ListView.data();
    }
    delete Detail.data();
    // The card entry copy goes only after the panel that pointed to it has been deleted.
    detailItem_.reset();
    host_.SetDevicePanelText(NoProjectText);
}

// Raw views (NavStack, shownItems_) are emptied before the items they point into are freed, and
// cardView_ is reset so no row maps to a freed entry.
void TXMLProject::FreeLoaded() {
    NavStack.clear();
    shownItems_.clear();
    cardEntries_.clear();
    cardView_ = false;
    Registers.clear();
    Packets.clear();
    Writes.Clear();
    Chanals.clear();
    Items.clear();
    ScreenNode = {};
}

// ---- Load -------------------------------------------------------------------------------

bool TXMLProject::Fail(const QString& detail) {
    // Nothing half-built stays: the caller gets an empty project to destroy.
    if (Detail) {
        // The panel shows nothing before the items go, so it never redraws a freed item.
        Detail->Item = nullptr;
        Detail->ShowItem();
    }
    FreeLoaded();
    // ListView is a QPointer: the list may already be gone, and then only the data is freed.
    if (ListView)
        ListView->Clear();
    Attention(LoadFailedText + kBreak + detail);
    return false;
}

bool TXMLProject::LoadFromFile(const QString& path) {
    FileName = path;
    // A fresh document replaces any earlier one, so a second load never mixes with the first.
    Document = platform::XmlDocument();
    const platform::XmlStatus status = Document.Load(path);
    if (!status.Ok()) {
        // The parser's own message is added only when the status marks the error as the parser's;
        // otherwise only the generic text is shown.
        Attention(status.OwnError() ? LoadFailedText + kBreak + status.message : LoadFailedText);
        return false;
    }
    platform::XmlElement device = Document.DocumentElement();
    // The root must be a Device element; any other root is refused before anything is built.
    if (device.LocalName() != QLatin1String("Device")) {
        Attention(NoDeviceText);
        return false;
    }
    // Missing attributes leave the earlier values in place: the 210 address and empty names from
    // construction.
    if (const auto name = device.Attribute(QStringLiteral("Name")))
        ProjectName = *name;
    if (const auto version = device.Attribute(QStringLiteral("Version")))
        ProjectVersion = *version;
    if (const auto id = device.Attribute(QStringLiteral("ReportID")))
        DeviceId = *id;
    if (const auto text = device.Attribute(QStringLiteral("NetAddr"))) {
        // Only the low byte is kept: NetAddr "300" gives 300 & 0xFF = 44.
        if (const auto value = platform::AttributeToInt(*text)) {
            Address = static_cast<uint8_t>(*value & 0xFF);
        } else {
            Attention(BadAddressText);
            // A NetAddr that is not an integer falls back to 210 after a warning, and the load
            // goes on.
            Address = 210;
        }
    }
    // The counter restarts for every load and is handed to each register as it is read.
    RegisterCounter = 1;

    QString error;
    // Every packet first, so that a channel finds its registers wherever it stands.
    if (!ForEachChild(device, QStringLiteral("Packet"),
                      [&](const platform::XmlElement& e) { return LoadPacket(e, &error); }))
        return Fail(error);
    // The index is built once all packets are in, so it covers every register whatever its place
    // in the file.
    const TIdIndex<TRegisterMB> registers(Registers);
    if (!ForEachChild(device, QStringLiteral("Chanal"), [&](const platform::XmlElement& e) {
            return LoadChanal(e, registers, &error);
        }))
        return Fail(error);
    // The Screen is read last because its VItems are resolved against the channels loaded just
    // before.
    if (!LoadScreen(device.ChildElement(QStringLiteral("Screen")), &error))
        return Fail(error);

    // The root level is shown, and its channels' registers flagged, only once the whole project
    // has loaded.
    RefreshView();
    host_.SetDevicePanelText(ProjectName);
    return true;
}

bool TXMLProject::LoadPacket(const platform::XmlElement& node, QString* error) {
    // The packet is owned by Packets before its registers are read, so a failed range check leaves
    // nothing outside the lists that Fail frees.
    auto packet = std::make_unique<TPacket>();
    packet->LoadFromNode(node);
    // Every packet gets the device address read from NetAddr just before.
    packet->SetAddress(Address);
    TPacket& p = *packet;
    Packets.push_back(std::move(packet));
    // Registers are attached to the packet and owned by Registers in document order; this walk
    // never stops early, so every Register child is read.
    ForEachChild(node, QStringLiteral("Register"), [&](const platform::XmlElement& e) {
        auto reg = std::make_unique<TRegisterMB>();
        reg->LoadFromNode(e, RegisterCounter);
        p.AddRegister(reg.get());
        Registers.push_back(std::move(reg));
        return true;
    });
    // A packet without a range cannot be polled.
    const TRangeCheck check = p.ComputeRange();
    // A failed range check aborts the whole load, and error carries the text built from the check
    // and the packet's ID.
    if (check != TRangeCheck::Ok) {
        if (error)
            *error = RangeCheckText(check, p.ID);
        return false;
    }
    return true;
}

bool TXMLProject::LoadChanal(const platform::XmlElement& node,
                             const TIdIndex<TRegisterMB>& registers, QString* error) {
    // The channel is kept even when its load fails, so Fail frees it with the rest.
    auto chanal = std::make_unique<TChanal>();
    const bool ok = chanal->LoadFromNode(node, registers, error);
    Chanals.push_back(std::move(chanal));
    return ok;
}

bool TXMLProject::LoadScreen(const platform::XmlElement& node, QString* error) {
    // The node is kept so Save can write the widths and style back into it.
    ScreenNode = node;
    for (int column = 0; column < 2; ++column) {
        const QString name = column == 0 ? QStringLiteral("Width1") : QStringLiteral("Width2");
        const auto text = node.Attribute(name);
        // A missing width keeps the list's current width for that column.
        if (!text)
            continue;
        const auto width = platform::AttributeToInt(*text);
        if (!width) {
            if (error)
                *error = QStringLiteral("Ошибка в описании экрана: ширина столбца %1 \"%2\" "
                                        "не является целым числом!")
                             .arg(name, *text);
            return false;
        }
        // A negative width is set as 0.
        ListView->SetColumnWidth(column, std::max(0, *width));
    }
    // Only "Tab" chooses the table style (1); any other or missing Style gives icons (0).
    ViewStyle =
        node.Attribute(QStringLiteral("Style")).value_or(QString()) == QLatin1String("Tab") ? 1 : 0;

    if (const auto dll = node.Attribute(QStringLiteral("dll"))) {
        // The library path is resolved from the project file's location and the dll attribute.
        const QString path = configurator::IconLibraryPath(FileName, *dll);
        const configurator::TIconLists lists = configurator::LoadIconLibrary(path);
        // Each image list is set only when it loaded, so a half-loaded library still gives the
        // list what it has.
        if (lists.Big)
            ListView->SetLargeImages(*lists.Big);
        if (lists.Small)
            ListView->SetSmallImages(*lists.Small);
        // The project is usable without images; the user learns that some are missing,
        // in the program's own words: the loader's reasons are not for the user.
        if (!lists.Problems.isEmpty())
            Attention(QStringLiteral("Не все значки получены из библиотеки ") + path);
    }

    // Channel index for the VItems; a VItem is kept in Items even when it fails, and its false
    // ends the walk and the load.
    const TIdIndex<TChanal> chanals(Chanals);
    return ForEachChild(node, QStringLiteral("VItem"), [&](const platform::XmlElement& e) {
        auto item = std::make_unique<TVItem>();
        const bool ok = item->LoadFromNode(e, chanals, error);
        Items.push_back(std::move(item));
        return ok;
    });
}

// ---- Save -------------------------------------------------------------------------------

bool TXMLProject::Save() {
    // Registers and items first write their current values into their own nodes, so the document
    // holds them before it is saved.
    for (const auto& reg : Registers)
        reg->SaveToNode();
    for (const auto& item : Items)
        item->SaveToNode();
    Document.DocumentElement().SetAttribute(QStringLiteral("NetAddr"), QString::number(Address));
    // Column widths come from the list as the user left them, not from the values read at load.
    ScreenNode.SetAttribute(QStringLiteral("Width1"), QString::number(ListView->ColumnWidth(0)));
    ScreenNode.SetAttribute(QStringLiteral("Width2"), QString::number(ListView->ColumnWidth(1)));
    ScreenNode.SetAttribute(QStringLiteral("Style"),
                            ViewStyle == 1 ? QStringLiteral("Tab") : QStringLiteral("Icon"));
    // The layer writes beside the file and replaces it only once every byte is out.
    if (!Document.Save(FileName).Ok()) {
        // The failed path is appended to the message, with an information icon and an OK button
        // only.
        platform::MessageBox(WriteFailedText + FileName, WriteFailedCaption,
                             platform::MsgButtons::Ok, platform::MsgIcon::Information);
        return false;
    }
    return true;
}

QString TXMLProject::SaveAsName(const QString& path) {
    // The larger of the two indexes is taken, so either separator ends the directory part; with
    // none, -1 + 1 = 0 searches the whole string.
    const qsizetype slash =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QDir::separator()));
    // "dir.v1/proj" gives "dir.v1/proj.xml", because the dot in the folder name is ignored;
    // "proj.bak" stays as typed.
    return path.indexOf(QLatin1Char('.'), slash + 1) < 0 ? path + QStringLiteral(".xml") : path;
}

QString TXMLProject::ReplaceQuestion(const QString& path) {
    return QStringLiteral("Фаил ") + path + QStringLiteral(" уже существует. Заменить его?");
}

bool TXMLProject::SaveAs(const QString& path) {
    const QString name = SaveAsName(path);
    // The dialog asked about the name the user typed, not about the one with ".xml".
    if (name != path && QFileInfo::exists(name) &&
        platform::MessageBox(ReplaceQuestion(name), CaptionText, platform::MsgButtons::YesNo,
                             platform::MsgIcon::Question) != platform::MsgResult::Yes)
        return false;
    // The old name is restored on failure, so later saves go to the file the project came from.
    const QString old = FileName;
    FileName = name;
    if (!Save()) {
        FileName = old;
        return false;
    }
    return true;
}

// ---- The shown level --------------------------------------------------------------------

TVItem* TXMLProject::CardItem() const {
    // Only a vkMMC item on top of NavStack marks card mode; a folder on top gives nullptr.
    return !NavStack.empty() && NavStack.back()->Kind == vkMMC ? NavStack.back() : nullptr;
}

bool TXMLProject::MasterInCard() const {
    // This is the master's own state, which can leave card mode when the link stops, while
    // NavStack still holds the card item.
    return DataMaster->State() == dmsCard;
}

TVItem* TXMLProject::ShownItem(int row) const {
    // Card rows have no view item, and rows past the shown level give nullptr rather than reading
    // out of range.
    if (cardView_ || row < 0 || row >= static_cast<int>(shownItems_.size()))
        return nullptr;
    return shownItems_[row];
}

void TXMLProject::RefreshView() {
    // The window is served while the card is entered, and a poll cycle's refresh would
    // draw a card that is not mounted yet over the level and its selection.
    if (enteringCard_)
        return;
    // The card view is drawn only while both the card item is on top and the master is in card
    // mode.
    if (CardItem() && MasterInCard()) {
        RefreshCardView();
        return;
    }
    // The link was stopped under the card view: its level is gone with card mode.
    if (CardItem())
        PopLevel();
    RefreshLevel();
}

void TXMLProject::RefreshCardView() {
    const TVItem& card = *CardItem();
    // Copies: the reader frees its records at its next listing, which can run while
    // these rows are still shown.
    cardEntries_ = DataMaster->MMC().Entries;
    // Sort with a greater Kind value first, and within a kind by ascending caption bytes;
    // stable_sort keeps the reader's order for equal entries.
    std::stable_sort(
        cardEntries_.begin(), cardEntries_.end(),
        [](const TCardEntry& a, const TCardEntry& b) { return CompareCardEntries(b, a) == 1; });
    shownItems_.clear();
    cardView_ = true;

    // The card view is rebuilt from scratch on each refresh, unlike the level view, which reuses
    // its rows.
    ListView->Clear();
    ListView->SetColumnCaptions(QStringLiteral("Имя"), QStringLiteral("Размер"));
    for (const TCardEntry& entry : cardEntries_) {
        ListView->AppendRow();
        const int row = ListView->Count() - 1;
        ListView->SetCaption(row, CardNameText(CaptionBytes(entry)));
        if (entry.Kind == ckDir) {
            ListView->SetIconIndex(row, card.FindIcon(QStringLiteral("DIR")));
            ListView->SetSubItem(row, FolderText);
        } else {
            // A file's icon comes from its extension first, for example ".CSV" for DATA.CSV; when
            // that is missing (-1), from the catch-all ".".
            int32_t icon = card.FindIcon(QLatin1Char('.') + CardNameText(entry.Ext));
            if (icon == -1)
                icon = card.FindIcon(QStringLiteral("."));
            ListView->SetIconIndex(row, icon);
            ListView->SetSubItem(row, FormatSize(entry.Size));
        }
    }
    // The card view takes the style stored on the card item, so SetViewStyle in card mode changes
    // only that.
    ListView->SetViewStyle(card.Style);
}

void TXMLProject::RefreshLevel() {
    // The shown level's registers are flagged from NavStack directly, before shownItems_ is
    // rebuilt below.
    ActivateVisibleRegisters();
    ListView->SetColumnCaptions(QStringLiteral("Имя"), QStringLiteral("Значение"));
    // With NavStack empty, the root items and ViewStyle are shown; otherwise the top folder's
    // children and its own style.
    const std::vector<std::unique_ptr<TVItem>>* level = &Items;
    uint8_t style = ViewStyle;
    if (NavStack.empty()) {
        host_.DisableBack();
    } else {
        host_.EnableBack();
        level = &NavStack.back()->Children;
        style = NavStack.back()->Style;
    }
    cardView_ = false;
    cardEntries_.clear();
    shownItems_.clear();
    for (const auto& item : *level)
        shownItems_.push_back(item.get());

    // Rows are reused and only what changed is written, so an unchanged list stays still.
    const int count = static_cast<int>(shownItems_.size());
    for (int row = 0; row < count; ++row) {
        const TVItem& item = *shownItems_[row];
        // For example, 5 rows on screen and a new level of 3 items: rows 0 to 2 are rewritten in
        // place, and rows 3 and 4 are removed below.
        if (row >= ListView->Count())
            ListView->AppendRow();
        ListView->SetCaption(row, item.GetCaption());
        ListView->SetIconIndex(row, item.Icon);
        ListView->SetSubItem(row, item.GetValueText());
    }
    ListView->SetViewStyle(style);
    if (ListView->Count() > count) {
        // Painting is paused while surplus rows go, so the list repaints once rather than once per
        // removed row.
        ListView->setUpdatesEnabled(false);
        while (ListView->Count() > count)
            ListView->RemoveLastRow();
        ListView->setUpdatesEnabled(true);
    }
}

void TXMLProject::ActivateVisibleRegisters() {
    ForShownItems(&TVItem::Watch);
}

void TXMLProject::DeactivateVisibleRegisters() {
    ForShownItems(&TVItem::Unwatch);
}

// The items of the shown level; none in card mode.
void TXMLProject::ForShownItems(void (TVItem::*action)()) {
    // Card entries have no registers, so nothing is flagged or unflagged in card mode.
    if (CardItem())
        return;
    for (const auto& item : NavStack.empty() ? Items : NavStack.back()->Children)
        (item.get()->*action)();
}

void TXMLProject::ShowSelectedDetail() {
    const int row = ListView->SelectedRow();
    std::unique_ptr<TVItem> made;
    TVItem* item = nullptr;
    // A card row has no view item, so a temporary item with only its kind and caption is made for
    // the panel.
    if (row >= 0 && cardView_) {
        if (row < static_cast<int>(cardEntries_.size())) {
            const TCardEntry& entry = cardEntries_[row];
            made = std::make_unique<TVItem>();
            made->Kind = entry.Kind == ckDir ? vkCardDir : vkCardFile;
            made->Name = CardNameText(CaptionBytes(entry));
            item = made.get();
        }
    } else if (row >= 0) {
        // A level row maps through ShownItem; no selection, or a row past the level, gives the
        // panel nullptr.
        item = ShownItem(row);
    }
    Detail->Item = item;
    Detail->ShowItem();
    // The entry shown before is freed only now that the panel no longer points to it.
    detailItem_ = std::move(made);
}

// ---- Navigation -------------------------------------------------------------------------

void TXMLProject::PopLevel() {
    if (CardItem()) {
        // Leaving the card item also drops the card rows, so no stale entry stays mapped to a row.
        cardView_ = false;
        cardEntries_.clear();
    }
    NavStack.pop_back();
    // Back is greyed once the root level is reached again.
    if (NavStack.empty())
        host_.DisableBack();
}

void TXMLProject::LeaveCardMode() {
    // The master is told to leave card mode only if it is still in it; the level is popped either
    // way.
    if (MasterInCard())
        DataMaster->LeaveCardMode();
    PopLevel();
}

void TXMLProject::OpenSelected() {
    const int row = ListView->SelectedRow();
    if (row < 0)
        return;
    if (cardView_) {
        // The row belongs to a card view whose mode has already ended, so the view is redrawn
        // instead of opening anything.
        if (!CardItem() || !MasterInCard()) {
            // Card mode ended under the view (the link was stopped).
            RefreshView();
            return;
        }
        if (row < static_cast<int>(cardEntries_.size()))
            OpenCardEntry(TCardEntry(cardEntries_[row]));
        return;
    }
    if (TVItem* item = ShownItem(row))
        OpenItem(*item);
}

void TXMLProject::OpenItem(TVItem& item) {
    switch (item.Kind) {
    case vkFolder:
        // The level left keeps its registers flagged: they stay polled meanwhile.
        NavStack.push_back(&item);
        host_.EnableBack();
        RefreshView();
        ListView->ClearSelection();
        ShowSelectedDetail();
        break;
    case vkMMC:
        // The card can be entered only while the master is polling; in any other state, and for
        // any other item kind, opening does nothing.
        if (DataMaster->State() == dmsPoll)
            EnterCard(item);
        break;
    default:
        break;
    }
}

void TXMLProject::EnterCard(TVItem& card) {
    // The card item goes on NavStack before the master enters card mode, so CardItem() already
    // reports it.
    NavStack.push_back(&card);
    host_.EnableBack();
    // While the master enters card mode, RefreshView returns at once instead of drawing over the
    // current level.
    enteringCard_ = true;
    const bool entered = DataMaster->EnterCardMode();
    enteringCard_ = false;
    if (entered) {
        RefreshView();
        ListView->ClearSelection();
        ShowSelectedDetail();
        return;
    }
    // On failure, LeaveCardMode pops the card item again, so the list returns to the level that
    // holds it.
    LeaveCardMode();
    // Only the list steps back; the detail panel keeps what it showed.
    const QSignalBlocker keepDetail(ListView);
    RefreshView();
    ListView->ClearSelection();
}

void TXMLProject::OpenCardEntry(const TCardEntry& entry) {
    if (entry.Kind == ckDir) {
        // A failed listing shows what the reader listed; Back steps up again.
        DataMaster->MMC().DirEnter(entry.FirstCluster);
        RefreshView();
        ListView->ClearSelection();
        ShowSelectedDetail();
        return;
    }
    DownloadAndOpen(entry);
}

void TXMLProject::DownloadAndOpen(const TCardEntry& entry) {
    // The card's name bytes never leave the temporary folder.
    const QString path =
        QDir::toNativeSeparators(QDir(host_.TempDir()).filePath(CardLocalFileName(entry)));
    // Commands are off and Downloading() is true for the whole download, so the main window will
    // not destroy the project mid-transfer.
    DisableUI();
    downloading_ = true;
    bool written = false;
    bool aborted = false;
    try {
        // The download blocks until it ends; true means the local file was written.
        written = DataMaster->MMC().DownloadFile(entry, path);
    } catch (const EMainException&) {
        // A failed read: the reader has written what it had and shown the dialog; the
        // abort ends here, before Qt's event loop.
        aborted = true;
    }
    // The flag and the UI are restored on both the normal and the aborted path.
    downloading_ = false;
    EnableUI();
    // A failed write may leave an older file of that name: never open it.
    if (!aborted && written)
        host_.OpenDocument(path);
}

void TXMLProject::GoBack() {
    // The registers of the level being left are unflagged first, so they stop being polled.
    DeactivateVisibleRegisters();
    if (NavStack.empty()) {
        host_.DisableBack();
    } else if (CardItem()) {
        TMMC& mmc = DataMaster->MMC();
        // Card mode is left when the master is no longer in it, at the card's root folder (CurDir
        // 0, where DirUp is not tried), or when stepping up a folder fails.
        if (!MasterInCard() || mmc.CurDir == 0 || !mmc.DirUp())
            LeaveCardMode();
    } else {
        PopLevel();
    }
    // The detail panel is re-fed with the new level's empty selection.
    RefreshView();
    ListView->ClearSelection();
    ShowSelectedDetail();
}

int32_t TXMLProject::CompareCardEntries(const TCardEntry& first, const TCardEntry& second) {
    if (first.Kind != second.Kind)
        return second.Kind >= first.Kind ? 1 : 0;
    // QByteArray compares bytewise, so the order follows the card's raw name bytes and not any
    // text decoding.
    return CaptionBytes(first) > CaptionBytes(second) ? 1 : 0;
}

QString TXMLProject::FormatSize(uint32_t size) {
    QString digits = QString::number(size);
    QString result;
    // 1234567 gives "567 ", then "234 567 ", and returns "1 234 567 "; 12 skips the loop and gives
    // "12 ".
    while (digits.size() > 3) {
        result = digits.right(3) + QLatin1Char(' ') + result;
        digits.chop(3);
    }
    return digits + QLatin1Char(' ') + result;
}

// ---- Commands ---------------------------------------------------------------------------

void TXMLProject::WriteValue() {
    TVItem* item = Detail->Item;
    // Only channel items can be written; any other selection just refreshes the view.
    TChanal* chanal = item && item->Kind == vkChanal ? item->Chanal : nullptr;
    if (chanal) {
        std::unique_ptr<TWRPacket> packet;
        // The text edit takes the focus back on a refused value, except for list formats, which
        // use the combo box.
        QWidget* input = Detail->ValueEdit;
        bool tried = true;
        bool ok = false;
        switch (chanal->GetFormat()) {
        case cfWord:
            ok = chanal->WriteWord(Detail->ValueEdit->text(), packet);
            break;
        case cfReal:
            ok = chanal->WriteReal(Detail->ValueEdit->text(), packet);
            break;
        case cfStr:
            input = Detail->ValueComboBox;
            ok = chanal->WriteListIndex(Detail->ValueComboBox->currentIndex(), packet);
            break;
        case cfHex:
            ok = chanal->WriteHex(Detail->ValueEdit->text(), packet);
            break;
        default: // cfSF1 has no writer
            // A format with no writer neither writes nor moves the focus.
            tried = false;
            break;
        }
        if (ok && packet) {
            // Each queued write is stamped with the current address, so a later address change
            // does not alter writes already queued.
            packet->Address = Address;
            Writes.Append(std::move(packet));
        } else if (tried) {
            input->setFocus();
        }
    }
    RefreshView();
}

void TXMLProject::SetViewStyle(uint8_t style) {
    // With NavStack empty, the style becomes the root's ViewStyle, which Save writes back;
    // otherwise it is stored on the top item.
    if (NavStack.empty())
        ViewStyle = style;
    else
        NavStack.back()->Style = style;
    RefreshView();
}

void TXMLProject::Connect() {
    // The master gets raw pointers, while Packets keeps ownership; the packets must stay alive
    // until the link stops.
    std::vector<TPacket*> packets;
    packets.reserve(Packets.size());
    for (const auto& p : Packets)
        packets.push_back(p.get());
    // The address is set again on each connect, so a change made in the link settings since the
    // last connect takes effect.
    DataMaster->SetAddress(Address);
    DataMaster->Connect(DeviceId, packets, Writes);
}

void TXMLProject::Disconnect() {
    DataMaster->Disconnect();
    // With the link stopped, card mode cannot continue, so the card item is popped and the view
    // returns to its level.
    if (CardItem()) {
        PopLevel();
        RefreshView();
        ListView->ClearSelection();
        ShowSelectedDetail();
    }
}

void TXMLProject::ZoomIn() {
    // The font grows by 2 points per step and stays within the list's minimum and maximum sizes.
    ListView->SetFontSize(std::clamp(ListView->FontSize() + 2, TProjectListView::MinFontSize,
                                     TProjectListView::MaxFontSize));
}

void TXMLProject::ZoomOut() {
    ListView->SetFontSize(std::clamp(ListView->FontSize() - 2, TProjectListView::MinFontSize,
                                     TProjectListView::MaxFontSize));
}

void TXMLProject::DisableUI() {
    // The host's commands and the list go off together; the download's own progress panel stays
    // usable.
    host_.SetCommandsEnabled(false);
    ListView->setEnabled(false);
}

void TXMLProject::EnableUI() {
    host_.SetCommandsEnabled(true);
    ListView->setEnabled(true);
    // The focus goes back to the list's current view, so keyboard navigation resumes without a
    // click.
    ListView->CurrentView()->setFocus();
}
