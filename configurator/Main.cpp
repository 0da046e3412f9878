/*
 * Builds and drives the configurator's main window. The constructor creates the menus, the tool
 * bar, two white panels, five status labels and a hidden progress panel, and FormCreate then sets
 * the no-project state and loads the settings. Commands act on the open TXMLProject, which
 * File/Open creates together with a TProjectLinks adapter that the dialogs see, while THost gives
 * the project the window's panels, status text and helpers. A close that comes during a link wait
 * or a download is put off and made again from the main loop. FreeProject ends the link before
 * ReleaseProject destroys the adapter and then the project.
 */
#include "Main.h"

#include "ConfiguratorImages.h"
#include "ProjectXML.h"
#include "WheelZoom.h"
#include "WindowParts.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Captions for the title and status panels; kRequests and kAnswers end in a space so that the
// count follows them.
const QString kCaption = QStringLiteral("Конфигуратор");
const QString kNoDevice = QStringLiteral("Нет устройства");
const QString kDisconnected = QStringLiteral("Отключено");
const QString kConnected = QStringLiteral("Работа");
const QString kRequests = QStringLiteral("Запросов ");
const QString kAnswers = QStringLiteral("Ответов ");

// Pixel sizes; a separator is as tall as a button so the row stays even.
constexpr int kToolButtonWidth = 55;
constexpr int kToolButtonHeight = 54;
constexpr int kToolImageSize = 48;
constexpr int kToolSeparatorWidth = 8;
constexpr int kCoolBarHeight = 60;
constexpr int kServisePanelWidth = 200;
// One width per status panel, in StatusPanels order; the five entries match the loops bounded by
// 5.
constexpr int kStatusPanelWidths[5] = {100, 100, 100, 100, 50};

// The application's style, with menu pictures of the given size.
class TMenuPictureStyle : public QProxyStyle {
public:
    // Wraps the running application style by name, so everything but the small-icon metric is
    // drawn as the application draws it.
    explicit TMenuPictureStyle(int size)
        : QProxyStyle(QApplication::style()->name()), size_(size) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        // PM_SmallIconSize is the metric a menu uses for its entries' icons.
        return metric == PM_SmallIconSize ? size_
                                          : QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    int size_;
};

// Indices into StatusPanels; panel 4 has no name and stays blank.
enum TStatusPanel { spDevice = 0, spLink = 1, spRequests = 2, spAnswers = 3 };

// Turns a stored window state into Qt's; wsNormal and unknown values both give a normal window.
Qt::WindowStates ToQtState(int32_t state) {
    switch (state) {
    case wsMinimized:
        return Qt::WindowMinimized;
    case wsMaximized:
        return Qt::WindowMaximized;
    default:
        // Only 0, 1 and 2 are ever written; anything else opens a normal window.
        return Qt::WindowNoState;
    }
}

// Minimized is tested first, so a state that is both minimized and maximized is stored as
// minimized; full screen is stored as maximized and reopens maximized.
int32_t FromQtState(Qt::WindowStates state) {
    if (state & Qt::WindowMinimized)
        return wsMinimized;
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return wsMaximized;
    return wsNormal;
}

// The palette's white Window colour is painted only because autoFillBackground is set.
QFrame* WhitePanel(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setFrameShape(QFrame::NoFrame);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    panel->setPalette(palette);
    // What the project puts in fills the panel.
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return panel;
}

// Without the connection-progress dialog (a window tested alone) reports go nowhere.
class TNoConnectProcess : public TConnectProcessLink {
public:
    // Both reports are dropped.
    void SetStage(const QString&, int32_t) override {}
    void Post(const TConnectProgress&) override {}
};

} // namespace

// What the open project sees of the main window.
class TQeldForm::THost : public TProjectHost {
public:
    // Keeps a reference to the window, so the window must outlive the host; FormDestroy releases
    // the project, the host's only user, in the window's destructor body.
    explicit THost(TQeldForm& form) : Form(form) {}

    QWidget* MainPanel() override { return Form.MainPanel; }
    QWidget* ServisePanel() override { return Form.ServisePanel; }
    void SetDevicePanelText(const QString& text) override { Form.SetStatusText(spDevice, text); }
    void EnableBack() override { Form.EnableBack(); }
    void DisableBack() override { Form.DisableBack(); }
    QString TempDir() const override { return Form.TempDir(); }
    void SetCommandsEnabled(bool enabled) override { Form.SetUIEnabled(enabled); }
    TMainWindowLink& MainWindowLink() override { return Form; }
    // Until SetForms registers a progress dialog, reports go to NoDialog and are dropped, so the
    // project gets a reference and needs no null check.
    TConnectProcessLink& ConnectProcessLink() override {
        if (Form.Forms.ConnectProcess)
            return Form.Forms.ConnectProcess->Link();
        return NoDialog;
    }
    // Null until SetForms supplies the windows; the same holds for RetryPrompt.
    TBoxHandOver* BoxHandOver() override { return Form.Forms.Boxes; }
    TWaitHook* WaitHook() override { return &Form.LinkWait; }
    TCardProgress* CardProgress() override { return &Form; }
    TRetryPrompt* RetryPrompt() override { return Form.Forms.RetryPrompt; }
    void OpenDocument(const QString& path) override {
        // A download that the closing window cancelled is not opened: its folder goes
        // with the program.
        if (!Form.CloseAfterDownload && Form.OpenDocument)
            Form.OpenDocument(path);
    }

private:
    TQeldForm& Form;
    TNoConnectProcess NoDialog;
};

// The open project as the link-settings and connection-progress dialogs see it.
class TQeldForm::TProjectLinks : public TProjectAddress, public TConnectProject {
public:
    // Holds a reference to the project; ReleaseProject resets this adapter before the project, so
    // the reference never outlives it.
    explicit TProjectLinks(TXMLProject& project) : Project(project) {}

    uint8_t Address() const override { return Project.Address; }
    void SetAddress(uint8_t address) override { Project.Address = address; }
    void RefreshView() override { Project.RefreshView(); }
    void Disconnect() override { Project.Disconnect(); }

private:
    TXMLProject& Project;
};

// The initialisers run in the header's declaration order, so QtDialogs exists before Dialogs takes
// its pointer. Without a setup the user's store and the program file's folder are used.
TQeldForm::TQeldForm(const TQeldFormSetup& setup, QWidget* parent)
    : QMainWindow(parent), Store(setup.Settings ? *setup.Settings : platform::UserSettings()),
      TempFolder(setup.ProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                               : setup.ProgramFolder),
      QtDialogs(std::make_unique<TQtQeldFileDialogs>(this)), Dialogs(QtDialogs.get()),
      OpenDocument([](const QString& path) { OpenWithDesktop(path); }),
      Host(std::make_unique<THost>(*this)) {
    setObjectName(QStringLiteral("QeldForm"));
    setWindowTitle(kCaption);
    setWindowIcon(QIcon(QPixmap::fromImage(configurator::Image(QStringLiteral("vendrill")))));
    SetLayoutFont(this);
    // LoadSettings replaces this size with the stored one, or with 600 x 400; this position stays
    // as the default Left and Top when the store has none.
    resize(777, 501);
    move(463, 299);
    // CreateMenus comes before CreateToolBar because the View button's menu is ViewPopupMenu. All
    // the controls must exist before FormCreate, which hides the progress panel, sets button
    // states and writes status text.
    CreateMenus();
    CreateToolBar();
    CreatePanels();
    CreateStatusBar();
    CreateProgressPanel();
    FormCreate();
    // Once the wait's caller has returned: it may still use the project.
    connect(&LinkWait, &TWindowWait::Ended, this, &TQeldForm::CloseAfterLinkWait,
            Qt::QueuedConnection);
}

TQeldForm::~TQeldForm() {
    FormDestroy();
}

void TQeldForm::SetFileDialogs(TQeldFileDialogs* dialogs) {
    // A null pointer goes back to the Qt dialogs owned by QtDialogs.
    Dialogs = dialogs ? dialogs : QtDialogs.get();
}

void TQeldForm::SetDocumentOpener(TDocumentOpener opener) {
    OpenDocument = std::move(opener);
}

// --- Building the window ---

void TQeldForm::CreateMenus() {
    // Adds an entry to a menu and connects its trigger to a member handler of this window.
    const auto item = [this](QMenu* menu, const QString& text, void (TQeldForm::*handler)()) {
        QAction* action = menu->addAction(text);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    QMenuBar* bar = menuBar();
    MI_File = bar->addMenu(QStringLiteral("Фаил"));
    MI_FileOpen = item(MI_File, QStringLiteral("Открыть"), &TQeldForm::MI_FileOpenClick);
    MI_FileClose = item(MI_File, QStringLiteral("Закрыть"), &TQeldForm::MI_FileCloseClick);
    MI_FileSave = item(MI_File, QStringLiteral("Сохранить"), &TQeldForm::MI_FileSaveClick);
    MI_FileSaveAs = item(MI_File, QStringLiteral("Сохранить как"), &TQeldForm::MI_FileSaveAsClick);
    MI_File->addSeparator();
    MI_FileExit = item(MI_File, QStringLiteral("Выход"), &TQeldForm::MI_FileExitClick);

    MI_Conect = bar->addMenu(QStringLiteral("Связь"));
    MI_ConectGo = item(MI_Conect, QStringLiteral("Запуск"), &TQeldForm::MI_ConectGoClick);
    MI_ConectStop = item(MI_Conect, QStringLiteral("Останов"), &TQeldForm::MI_ConectStopClick);
    MI_ConectSet = item(MI_Conect, QStringLiteral("Настройка"), &TQeldForm::MI_ConectSetClick);

    MI_View = bar->addMenu(QStringLiteral("Вид"));
    MI_ViewIcon = item(MI_View, QStringLiteral("Иконки"), &TQeldForm::MI_ViewIconClick);
    MI_ViewTab = item(MI_View, QStringLiteral("Таблица"), &TQeldForm::MI_ViewTabClick);
    // Makes Icons and Table exclusive in the menu bar; the popup gets a group of its own, so
    // CheckViewStyle checks an entry in both.
    auto* viewGroup = new QActionGroup(this);
    for (QAction* action : {MI_ViewIcon, MI_ViewTab}) {
        action->setCheckable(true);
        viewGroup->addAction(action);
    }
    MI_ViewIcon->setChecked(true);
    MI_View->addSeparator();
    MI_ViewBack = item(MI_View, QStringLiteral("Назад"), &TQeldForm::MI_ViewBackClick);

    MI_Help = bar->addMenu(QStringLiteral("Помощь"));
    // Exists and does nothing.
    MI_HelpAbout = MI_Help->addAction(QStringLiteral("О программе"));

    ViewPopupMenu = new QMenu(this);
    const QList<QImage> styles = configurator::ViewStyleImages();
    PMI_ViewIcon = item(ViewPopupMenu, QStringLiteral("Иконки"), &TQeldForm::MI_ViewIconClick);
    PMI_ViewTab = item(ViewPopupMenu, QStringLiteral("Таблица"), &TQeldForm::MI_ViewTabClick);
    auto* popupGroup = new QActionGroup(this);
    // i numbers the entries: Icons gets picture 0 and Table picture 1; value() gives a null image
    // when the list is shorter, and the icon is then empty.
    for (int i = 0; QAction * action : {PMI_ViewIcon, PMI_ViewTab}) {
        action->setCheckable(true);
        action->setIcon(QIcon(QPixmap::fromImage(styles.value(i++))));
        popupGroup->addAction(action);
    }
    PMI_ViewIcon->setChecked(true);
    // The entries show their 48 x 48 pictures as they are. A menu takes its pictures' size
    // from its style alone, so this menu gets a style of its own.
    auto* pictures = new TMenuPictureStyle(kToolImageSize);
    // Parented to the menu so it is deleted with it; setStyle does not take ownership of a style.
    pictures->setParent(ViewPopupMenu);
    ViewPopupMenu->setStyle(pictures);
}

// Appends a 55 x 54 auto-raised button with a 48-pixel icon to QeldToolBar's row, so it can be
// called only once CreateToolBar has set that layout.
QToolButton* TQeldForm::AddToolButton(const QString& hint, const QImage& image) {
    auto* button = new QToolButton(QeldToolBar);
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIcon(QIcon(QPixmap::fromImage(image)));
    button->setIconSize(QSize(kToolImageSize, kToolImageSize));
    button->setFixedSize(kToolButtonWidth, kToolButtonHeight);
    button->setAutoRaise(true);
    QeldToolBar->layout()->addWidget(button);
    return button;
}

void TQeldForm::CreateToolBar() {
    QeldCoolBar = new QToolBar(this);
    QeldCoolBar->setObjectName(QStringLiteral("QeldCoolBar"));
    QeldCoolBar->setMovable(false);
    QeldCoolBar->setFloatable(false);
    // Right-clicking the bar opens no menu, so the bar cannot be hidden from one.
    QeldCoolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    QeldCoolBar->setMinimumHeight(kCoolBarHeight);
    addToolBar(Qt::TopToolBarArea, QeldCoolBar);

    QeldToolBar = new QWidget(QeldCoolBar);
    QeldToolBar->setObjectName(QStringLiteral("QeldToolBar"));
    auto* row = new QHBoxLayout(QeldToolBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const auto separator = [this] {
        auto* line = new QFrame(QeldToolBar);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setFixedSize(kToolSeparatorWidth, kToolButtonHeight);
        QeldToolBar->layout()->addWidget(line);
    };
    const auto bind = [this](QToolButton* button, void (TQeldForm::*handler)()) {
        connect(button, &QToolButton::clicked, this, handler);
    };
    // Pictures 0 to 8, in the order the buttons are added; a missing one gives an empty icon.
    const QList<QImage> images = configurator::ToolBarImages();
    OpenToolButton = AddToolButton(QStringLiteral("Открыть"), images.value(0));
    bind(OpenToolButton, &TQeldForm::MI_FileOpenClick);
    CloseToolButton = AddToolButton(QStringLiteral("Закрыть"), images.value(1));
    bind(CloseToolButton, &TQeldForm::MI_FileCloseClick);
    SaveToolButton = AddToolButton(QStringLiteral("Сохранить"), images.value(2));
    bind(SaveToolButton, &TQeldForm::MI_FileSaveClick);
    separator();
    GoToolButton = AddToolButton(QStringLiteral("Запуск соединения"), images.value(3));
    bind(GoToolButton, &TQeldForm::MI_ConectGoClick);
    StopToolButton = AddToolButton(QStringLiteral("Останов соединения"), images.value(4));
    bind(StopToolButton, &TQeldForm::MI_ConectStopClick);
    SetToolButton = AddToolButton(QStringLiteral("Настройка соединения"), images.value(5));
    bind(SetToolButton, &TQeldForm::MI_ConectSetClick);
    separator();
    // MenuButtonPopup: only the arrow opens ViewPopupMenu; no handler is bound to the button
    // itself.
    ViewToolButton = AddToolButton(QStringLiteral("Вид"), images.value(6));
    ViewToolButton->setMenu(ViewPopupMenu);
    ViewToolButton->setPopupMode(QToolButton::MenuButtonPopup);
    // The arrow comes beside the 55-pixel button, not out of it.
    ViewToolButton->setFixedWidth(
        kToolButtonWidth +
        style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, ViewToolButton));
    BackToolButton = AddToolButton(QStringLiteral("Назад"), images.value(7));
    bind(BackToolButton, &TQeldForm::MI_ViewBackClick);
    separator();
    // Exists and does nothing.
    AboutToolButton = AddToolButton(QStringLiteral("О программе"), images.value(8));
    // The stretch keeps the buttons packed at the left.
    row->addStretch(1);
    QeldCoolBar->addWidget(QeldToolBar);
}

void TQeldForm::CreatePanels() {
    // The service panel stays 200 pixels wide on the left; the main panel's stretch of 1 gives it
    // all the remaining width.
    auto* client = new QWidget(this);
    auto* row = new QHBoxLayout(client);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    ServisePanel = WhitePanel(client);
    ServisePanel->setObjectName(QStringLiteral("ServisePanel"));
    ServisePanel->setFixedWidth(kServisePanelWidth);
    MainPanel = WhitePanel(client);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    row->addWidget(ServisePanel);
    row->addWidget(MainPanel, 1);
    setCentralWidget(client);
}

void TQeldForm::CreateStatusBar() {
    QeldStatusBar = new QStatusBar(this);
    QeldStatusBar->setSizeGripEnabled(true);
    // The labels go left to right in index order, and StatusPanels keeps them for SetStatusText.
    for (int i = 0; i < 5; ++i) {
        auto* panel = new QLabel(QeldStatusBar);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setFixedWidth(kStatusPanelWidths[i]);
        QeldStatusBar->addWidget(panel);
        StatusPanels[i] = panel;
    }
    setStatusBar(QeldStatusBar);
}

void TQeldForm::CreateProgressPanel() {
    // A child of the window in no layout, so it floats over the central widget at this geometry
    // until ShowPanel sizes and places it.
    ProgressPanel = new QFrame(this);
    ProgressPanel->setObjectName(QStringLiteral("ProgressPanel"));
    ProgressPanel->setFrameShape(QFrame::Panel);
    ProgressPanel->setFrameShadow(QFrame::Raised);
    ProgressPanel->setAutoFillBackground(true);
    ProgressPanel->setGeometry(224, 168, 289, 113);
    ProgresLabel = new QLabel(ProgressPanel);
    ProgresLabel->move(10, 16);
    LoadProgressBar = new QProgressBar(ProgressPanel);
    LoadProgressBar->setGeometry(10, 32, 257, 17);
    LoadProgressBar->setTextVisible(false);
    SizeLabel = new QLabel(ProgressPanel);
    SizeLabel->move(10, 56);
    CancelLoadButton = new QPushButton(QStringLiteral("Отмена"), ProgressPanel);
    CancelLoadButton->setGeometry(104, 72, 75, 25);
    connect(CancelLoadButton, &QPushButton::clicked, this, &TQeldForm::CancelLoadButtonClick);
}

// --- Creation and destruction ---

void TQeldForm::FormCreate() {
    ProgressPanel->hide();
    QtDialogs->SetInitialDir(QCoreApplication::applicationDirPath());
    // Zeroes the counters and shows them, and turns Go and Stop off; SetNoProjectUI repeats this.
    ResetConnectionUI();
    SetNoProjectUI();
    SetStatusText(spDevice, kNoDevice);
    SetStatusText(spLink, kDisconnected);
    LoadSettings();
    Requests = 0;
    Answers = 0;
    // Installed on the application, so Ctrl + wheel over any widget reaches AppMessage with its
    // step.
    WheelHook = new TWheelZoomHook([this](int step) { AppMessage(step); }, this);
    qApp->installEventFilter(WheelHook);
    // A folder that cannot be made shows only when a download into it fails.
    TempFolder.Create();
}

// Uses ReleaseProject, which does not end the link or serve the window; after a normal close,
// closeEvent has already freed the project and nothing is left here.
void TQeldForm::FormDestroy() {
    // Nothing is served while the window goes.
    ReleaseProject();
    qApp->removeEventFilter(WheelHook);
    // Reads the window's geometry, so it runs here, before the widget is torn down.
    SaveSettings();
    TempFolder.Remove();
}

void TQeldForm::closeEvent(QCloseEvent* event) {
    // A box opened by what the close ends (a cancelled download's failed write, say)
    // would hold the close until it is answered.
    AsksNothing.Begin();
    if (LinkWait.Waiting()) {
        // The project must not go under the wait; what the wait was for starts nothing
        // once it is over, and the close is made then.
        CloseAfterWait = true;
        LinkWait.AskClose();
        event->ignore();
        return;
    }
    // Cleared so that a later wait ending without a close request does not close the window.
    CloseAfterWait = false;
    // DownloadRunning is set while the panel is up; the project's own flag covers a download whose
    // panel is not shown.
    if (DownloadRunning || (OpenedProject && OpenedProject->Downloading())) {
        // The download uses the window's controls: it ends (as a Cancel does) first, and
        // the window closes from the main loop once its caller has returned.
        CancelLoad = true;
        CloseAfterDownload = true;
        event->ignore();
        // With the panel up, HidePanel makes the close again; otherwise a zero-delay timer calls
        // close, which re-enters here until the download has ended.
        if (!DownloadRunning)
            QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    FreeProject();
    event->accept();
}

// Reached, queued, from LinkWait's Ended; it closes only when a close was put off by the wait.
void TQeldForm::CloseAfterLinkWait() {
    if (CloseAfterWait)
        close();
}

void TQeldForm::FreeProject() {
    // Does nothing when no project is open.
    if (!OpenedProject)
        return;
    // While the project is whole: the window goes on drawing meanwhile, and the reports
    // of the link that reach it meanwhile reach the project.
    OpenedProject->EndLink();
    ReleaseProject();
}

void TQeldForm::ReleaseProject() {
    if (!OpenedProject)
        return;
    // The adapter goes first: it refers to the project.
    ProjectLinks.reset();
    OpenedProject.reset();
    // Its link has stopped with it: "Работа" would stay on a window with no link.
    SetStatusText(spLink, kDisconnected);
}

// --- Settings ---

TQeldSettings TQeldForm::CurrentSettings() const {
    // width and height are the client size, while x and y are the frame's position, matching what
    // resize and move take in LoadSettings.
    TQeldSettings settings;
    settings.Width = width();
    settings.Height = height();
    settings.Left = x();
    settings.Top = y();
    settings.WinState = FromQtState(windowState());
    settings.Link = Link;
    return settings;
}

void TQeldForm::LoadSettings() {
    // Starts from the current position, so Left and Top default to where the constructor moved the
    // window; whatever Load does not replace keeps these defaults.
    TQeldSettings settings = CurrentSettings();
    settings.Width = 600;
    settings.Height = 400;
    settings.WinState = wsNormal;
    settings.Link = TLinkValues{};
    settings.Load(Store);
    resize(settings.Width, settings.Height);
    move(settings.Left, settings.Top);
    // Applied after resize and move, so the normal geometry is in place before a maximize.
    setWindowState(ToQtState(settings.WinState));
    Link = settings.Link;
}

void TQeldForm::SaveSettings() {
    // A value the store refuses is lost like a registry write that fails: nothing to tell.
    CurrentSettings().Save(Store);
}

// --- States ---

void TQeldForm::SetConnectedUI() {
    // The link is running: Go is off and Stop is on; the Settings command is left as it is.
    MI_ConectGo->setEnabled(false);
    GoToolButton->setEnabled(false);
    MI_ConectStop->setEnabled(true);
    StopToolButton->setEnabled(true);
    SetStatusText(spLink, kConnected);
}

void TQeldForm::SetDisconnectedUI() {
    MI_ConectGo->setEnabled(true);
    GoToolButton->setEnabled(true);
    MI_ConectStop->setEnabled(false);
    StopToolButton->setEnabled(false);
    SetStatusText(spLink, kDisconnected);
}

// Both Go and Stop off, used while no project is open; SetProjectUI then turns Go on through
// SetDisconnectedUI.
void TQeldForm::ResetConnectionUI() {
    MI_ConectGo->setEnabled(false);
    MI_ConectStop->setEnabled(false);
    GoToolButton->setEnabled(false);
    StopToolButton->setEnabled(false);
    Requests = 0;
    Answers = 0;
    SetStatusText(spRequests, kRequests + QString::number(Requests));
    SetStatusText(spAnswers, kAnswers + QString::number(Answers));
}

// Only Open stays on among the file and view commands; Back is turned off too.
void TQeldForm::SetNoProjectUI() {
    ResetConnectionUI();
    OpenToolButton->setEnabled(true);
    MI_FileOpen->setEnabled(true);
    for (QToolButton* button : {CloseToolButton, SaveToolButton, ViewToolButton, BackToolButton})
        button->setEnabled(false);
    for (QAction* action :
         {MI_FileClose, MI_FileSave, MI_FileSaveAs, MI_ViewIcon, MI_ViewTab, MI_ViewBack})
        action->setEnabled(false);
}

// Back is left off; the project turns it on through THost's EnableBack.
void TQeldForm::SetProjectUI() {
    OpenToolButton->setEnabled(false);
    MI_FileOpen->setEnabled(false);
    for (QToolButton* button : {CloseToolButton, SaveToolButton, ViewToolButton})
        button->setEnabled(true);
    for (QAction* action : {MI_FileClose, MI_FileSave, MI_FileSaveAs, MI_ViewIcon, MI_ViewTab})
        action->setEnabled(true);
    SetDisconnectedUI();
}

void TQeldForm::EnableBack() {
    BackToolButton->setEnabled(true);
    MI_ViewBack->setEnabled(true);
}

void TQeldForm::DisableBack() {
    BackToolButton->setEnabled(false);
    MI_ViewBack->setEnabled(false);
}

void TQeldForm::SetUIEnabled(bool enabled) {
    // The progress panel is not inside the cool bar or the menus, so its Cancel button stays
    // usable.
    QeldCoolBar->setEnabled(enabled);
    for (QMenu* menu : {MI_File, MI_Conect, MI_View, MI_Help})
        menu->menuAction()->setEnabled(enabled);
}

void TQeldForm::SetStatusText(int panel, const QString& text) {
    // Indices outside 0 to 4 are ignored, and StatusText returns an empty string for them.
    if (panel >= 0 && panel < 5)
        StatusPanels[panel]->setText(text);
}

QString TQeldForm::StatusText(int panel) const {
    return panel >= 0 && panel < 5 ? StatusPanels[panel]->text() : QString();
}

void TQeldForm::CountRequest() {
    ++Requests;
    SetStatusText(spRequests, kRequests + QString::number(Requests));
}

void TQeldForm::CountAnswer() {
    ++Answers;
    SetStatusText(spAnswers, kAnswers + QString::number(Answers));
}

// --- Commands ---

void TQeldForm::MI_FileOpenClick() {
    // An empty name means the dialog was cancelled; the open project is kept.
    const QString fileName = Dialogs->RunOpenDialog();
    if (fileName.isEmpty())
        return;
    // Redraws the area the dialog covered before loading blocks the loop.
    repaint();
    // Only one project exists at a time: the old one is freed first, so a failed open also leaves
    // no project.
    FreeProject();
    OpenedProject = std::make_unique<TXMLProject>(*Host, LinkParts);
    // The adapter exists before loading so that the dialogs can see the project during
    // LoadFromFile.
    ProjectLinks = std::make_unique<TProjectLinks>(*OpenedProject);
    if (OpenedProject->LoadFromFile(fileName)) {
        SetProjectUI();
        return;
    }
    FreeProject();
    SetNoProjectUI();
}

void TQeldForm::MI_FileCloseClick() {
    FreeProject();
    SetNoProjectUI();
}

void TQeldForm::MI_FileSaveClick() {
    if (OpenedProject)
        OpenedProject->Save();
}

void TQeldForm::MI_FileSaveAsClick() {
    if (!OpenedProject)
        return;
    const QString fileName = Dialogs->RunSaveDialog();
    // An empty name means the dialog was cancelled.
    if (!fileName.isEmpty())
        OpenedProject->SaveAs(fileName);
}

void TQeldForm::MI_FileExitClick() {
    close();
}

void TQeldForm::MI_ConectGoClick() {
    if (OpenedProject)
        OpenedProject->Connect();
}

void TQeldForm::MI_ConectStopClick() {
    if (OpenedProject)
        OpenedProject->Disconnect();
}

void TQeldForm::MI_ConectSetClick() {
    // Nothing happens until SetForms registers the settings dialog.
    if (Forms.ConSet)
        Forms.ConSet->ShowSettings();
}

// Style 0 is Icons and any other value is Table; both the menu bar and the popup entries are
// checked so that they agree.
void TQeldForm::CheckViewStyle(int style) {
    (style == 0 ? MI_ViewIcon : MI_ViewTab)->setChecked(true);
    (style == 0 ? PMI_ViewIcon : PMI_ViewTab)->setChecked(true);
    if (OpenedProject)
        OpenedProject->SetViewStyle(static_cast<uint8_t>(style));
}

void TQeldForm::MI_ViewIconClick() {
    CheckViewStyle(0);
}

void TQeldForm::MI_ViewTabClick() {
    CheckViewStyle(1);
}

void TQeldForm::MI_ViewBackClick() {
    if (OpenedProject)
        OpenedProject->GoBack();
}

// A positive step zooms in; zero or a negative step zooms out.
void TQeldForm::AppMessage(int step) {
    if (!OpenedProject)
        return;
    if (step > 0)
        OpenedProject->ZoomIn();
    else
        OpenedProject->ZoomOut();
}

// Null while no project is open, as is OpenProject.
TProjectAddress* TQeldForm::ProjectAddress() {
    return ProjectLinks.get();
}

TConnectProject* TQeldForm::OpenProject() {
    return ProjectLinks.get();
}

// --- The download's progress panel ---

void TQeldForm::SetBusyCursor(bool busy) {
    // The override cursor is a stack: with this guard, two calls with true push once, and a single
    // false pops it.
    if (busy == BusyCursorSet)
        return;
    BusyCursorSet = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TQeldForm::SetProgressRange(int minimum, int maximum) {
    LoadProgressBar->setRange(minimum, maximum);
    LoadProgressBar->setValue(0);
}

void TQeldForm::SetProgressPosition(int position) {
    LoadProgressBar->setValue(position);
}

void TQeldForm::SetPathText(const QString& path) {
    ProgresLabel->setText(path);
    // The label grows to fit its text, since it sits in no layout.
    ProgresLabel->adjustSize();
}

void TQeldForm::SetSizeText(const QString& text) {
    SizeLabel->setText(text);
    SizeLabel->adjustSize();
}

void TQeldForm::ShowPanel() {
    // The path as drawn in the window's own font sets the width.
    const int pathWidth = fontMetrics().horizontalAdvance(ProgresLabel->text());
    const QRect outer = frameGeometry();
    const TProgressPanelLayout layout =
        LayoutProgressPanel(pathWidth, CancelLoadButton->width(), ProgressPanel->height(),
                            outer.width(), outer.height());
    ProgressPanel->resize(layout.PanelWidth, ProgressPanel->height());
    LoadProgressBar->resize(layout.BarWidth, LoadProgressBar->height());
    CancelLoadButton->move(layout.ButtonLeft, CancelLoadButton->y());
    ProgressPanel->move(layout.PanelLeft, layout.PanelTop);
    // Set before the panel shows, so a close during the download sees it.
    DownloadRunning = true;
    ProgressPanel->show();
    // Lifted above the central widget, which was created earlier.
    ProgressPanel->raise();
    CancelLoadButton->setFocus();
    // Drawn at once: the download may not return to the main loop before it finishes.
    repaint();
}

void TQeldForm::HidePanel() {
    ProgressPanel->hide();
    // Cleared before the queued close, so closeEvent then sees no running download.
    DownloadRunning = false;
    if (CloseAfterDownload)
        // From the main loop, once the download's caller has returned.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TQeldForm::ProcessEvents() {
    // Called by the download so that Cancel, repaints and close requests are served while it runs.
    QCoreApplication::processEvents();
}
