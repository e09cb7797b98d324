/*
 * Builds the main window and keeps its two grids, clock and wait panel in step with the logic
 * objects handed over by Bind. Three timers drive it: one ticks the sessions, one the clock and
 * one the wait animation. The logic answers through the Show and Refresh methods, which read the
 * computer and bill lists afresh and write them into cells. Until Bind is called the timers and
 * grids have nothing to work on, and the null checks make those calls do nothing.
 */
#include "console/app/forlosrv.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "common/language.h"
#include "console/bills/bills.h"
#include "console/commands/grid_drawing.h"
#include "console/commands/main_window_layout.h"
#include "console/sessions/sessions.h"
#include "platform/qt/ansi_text.h"
#include "platform/qt/date_time_text.h"

namespace orlo::console {
namespace {

// Number of squares, used for the box's width as well as for the frame count: 8 * 14 = 112 pixels.
constexpr int kWaitImages = 8;

QTableWidget* NewGrid(const QStringList& titles, QWidget* parent) {
    auto* grid = new QTableWidget(0, static_cast<int>(titles.size()), parent);
    grid->setHorizontalHeaderLabels(titles);
    grid->verticalHeader()->hide();
    // Rows added later take this default height, the font's height plus 6 pixels.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QFont bold = grid->horizontalHeader()->font();
    bold.setBold(true);
    grid->horizontalHeader()->setFont(bold);
    return grid;
}

// Sets the cell's text, ink and alignment; its item is made once and kept, so an
// unchanged cell costs the view nothing.
void SetCell(QTableWidget& grid, int row, int column, const std::string& text, Qt::GlobalColor ink,
             CellAlign align) {
    QTableWidgetItem* item = grid.item(row, column);
    // Empty for a cell not written before, also when rows were removed and added again, since
    // removing a row deletes its items. The grid owns the item after setItem.
    if (item == nullptr) {
        item = new QTableWidgetItem();
        grid.setItem(row, column, item);
    }
    item->setText(platform::FromAnsi(text));
    item->setForeground(QColor(ink));
    item->setTextAlignment(Qt::AlignVCenter |
                           (align == CellAlign::kRight ? Qt::AlignRight : Qt::AlignLeft));
}

Qt::GlobalColor InkColour(RowInk ink) {
    switch (ink) {
        case RowInk::kRed:
            return Qt::red;
        case RowInk::kBlue:
            return Qt::blue;
        case RowInk::kBlack:
            break;
    }
    return Qt::black;
}

}  // namespace

// The wait animation's paint box: a row of squares, the current frame's one filled.
class Tforlosrv::WaitBox final : public QWidget {
  public:
    explicit WaitBox(QWidget* parent) : QWidget(parent) { setFixedSize(kWaitImages * 14, 14); }

    void Advance() {
        // While the panel or its page is hidden the frame stands still.
        if (!isVisible()) return;
        counter_ = NextWaitFrame(counter_, kWaitImages);
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The sign is dropped before the frame is compared, so 3 and -3 both fill the fourth
        // square.
        const int shown = std::abs(counter_);
        for (int i = 0; i < kWaitImages; ++i) {
            // drawRect's outline reaches one pixel past the rectangle: square 0 covers pixels 1 to
            // 12 and square 1 starts at 15, which leaves a gap of two.
            const QRect square(i * 14 + 1, 1, 11, 11);
            painter.setPen(QColor(0, 70, 140));
            painter.setBrush(i == shown ? QColor(0, 120, 215) : QColor(225, 232, 240));
            painter.drawRect(square);
        }
    }

  private:
    std::int32_t counter_ = 0;
};

Tforlosrv::Tforlosrv(QWidget* parent) : QMainWindow(parent) {
    BuildWidgets();
    resize(800, 571);
}

// The widgets and timers are children in this window's object tree, so Qt deletes them.
Tforlosrv::~Tforlosrv() = default;

void Tforlosrv::BuildWidgets() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    auto* bar = new QHBoxLayout();
    auto* sblanguage = new QToolButton(central);
    sblanguage->setText(tr("Language"));
    sblanguage->setPopupMode(QToolButton::InstantPopup);
    auto* pmlanguage = new QMenu(sblanguage);
    pmlanguage->addAction(tr("English"), this, [this] { ChooseLanguage(2057); });
    pmlanguage->addAction(tr("Czech"), this, [this] { ChooseLanguage(1029); });
    sblanguage->setMenu(pmlanguage);
    bar->addWidget(sblanguage);
    bar->addStretch();
    stuser_ = new QLabel(central);
    stdate_ = new QLabel(central);
    sttime_ = new QLabel(central);
    for (QLabel* label : {stuser_, stdate_, sttime_}) bar->addWidget(label);
    layout->addLayout(bar);

    pages_ = new QTabWidget(central);
    auto* computerPage = new QWidget(pages_);
    auto* computerLayout = new QVBoxLayout(computerPage);
    computerLayout->setContentsMargins(0, 0, 0, 0);
    // The position of a title is its column number, and ComputerRowTexts, ComputerCellAlign and
    // ComputerColumnWidths are read by the same number. A column added or moved here has to change
    // there too.
    dgcomputers_ = NewGrid({tr("Computer"), tr("Status"), tr("Login"), tr("Logout"), tr("Time"),
                            tr("Limit"), tr("Price"), tr("Discount"), tr("Print")},
                           computerPage);
    dgcomputers_->setObjectName("dgcomputers");
    // The resize step follows the grid's own size, which the layout settles after the
    // window's.
    dgcomputers_->viewport()->installEventFilter(this);
    computerLayout->addWidget(dgcomputers_);
    // Added first, so this is page 0 and the bills are page 1; showEvent depends on that order.
    pages_->addTab(computerPage, tr("Computers"));
    dgbills_ = NewGrid({tr("Bill name"), tr("Total"), tr("Computer")}, pages_);
    dgbills_->setObjectName("dgbills");
    pages_->addTab(dgbills_, tr("Bills"));
    layout->addWidget(pages_);

    // A child of the page but not in its layout, so it floats over the grid and goes behind with
    // the page. Arrange has to place it.
    pwait_ = new QFrame(computerPage);
    pwait_->setFrameShape(QFrame::Panel);
    pwait_->setFrameShadow(QFrame::Raised);
    pwait_->setAutoFillBackground(true);
    auto* waitLayout = new QVBoxLayout(pwait_);
    waitLayout->addWidget(new QLabel(tr("Waiting for client connection ..."), pwait_));
    pbwait_ = new WaitBox(pwait_);
    waitLayout->addWidget(pbwait_, 0, Qt::AlignHCenter);
    // No layout sizes the panel, and Arrange centres it by the size set here.
    pwait_->adjustSize();

    setCentralWidget(central);
    statusBar();

    timer1_ = new QTimer(this);
    timer2_ = new QTimer(this);
    twait_ = new QTimer(this);
    timer1_->setInterval(Sessions::kFirstTickInterval);
    timer2_->setInterval(1000);
    twait_->setInterval(120);
    connect(timer1_, &QTimer::timeout, this, [this] {
        // No session ticks run before Bind or once the program is closing.
        if (sessions_ != nullptr && main_ != nullptr && !main_->Closing()) sessions_->Tick();
    });
    connect(timer2_, &QTimer::timeout, this, [this] {
        if (main_ != nullptr) main_->ClockTick();
    });
    connect(twait_, &QTimer::timeout, this, [this] { pbwait_->Advance(); });
}

// Only the addresses are kept, so these objects must live as long as the window may use them.
// Sessions and bills may be null.
void Tforlosrv::Bind(ServerMain& main, Sessions* sessions, const Bills* bills) {
    main_ = &main;
    sessions_ = sessions;
    bills_ = bills;
}

void Tforlosrv::StartTimers() {
    timer1_->start();
    timer2_->start();
    twait_->start();
}

// The panel is not shown again from here: a later StartTimers would restart the timer, but Advance
// does nothing while the box is hidden.
void Tforlosrv::HideWaitPanel() {
    twait_->stop();
    pwait_->hide();
}

// An index outside the tabs, such as -1 or 2 with two pages, returns false and leaves the page as
// it was.
bool Tforlosrv::SetPage(std::int32_t index) {
    if (index < 0 || index >= pages_->count()) return false;
    pages_->setCurrentIndex(index);
    return true;
}

std::int32_t Tforlosrv::Page() const {
    return pages_->currentIndex();
}

WindowPlacement Tforlosrv::Placement() const {
    WindowPlacement placement;
    // Maximized is tested first because a window minimized from that state carries both flags; it
    // is recorded as maximized.
    placement.state = isMaximized()   ? kWindowMaximized
                      : isMinimized() ? kWindowMinimized
                                      : kWindowNormal;
    // geometry() leaves out the window frame, as does the setGeometry in SetPlacement, so saved
    // bounds come back unshifted.
    const QRect bounds = geometry();
    placement.top = bounds.top();
    placement.left = bounds.left();
    placement.height = bounds.height();
    placement.width = bounds.width();
    return placement;
}

// The bounds count only for the normal state; with the other two they are ignored. An unknown
// state is treated as normal.
void Tforlosrv::SetPlacement(const WindowPlacement& placement) {
    if (placement.state == kWindowMaximized) {
        setWindowState(Qt::WindowMaximized);
    } else if (placement.state == kWindowMinimized) {
        setWindowState(Qt::WindowMinimized);
    } else {
        setGeometry(placement.left, placement.top, placement.width, placement.height);
    }
}

std::pair<std::int32_t, std::int32_t> Tforlosrv::ScreenSize() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the size is 0 by 0, which callers must expect.
    if (screen == nullptr) return {0, 0};
    return {screen->geometry().width(), screen->geometry().height()};
}

void Tforlosrv::SetCaption(const std::string& caption) {
    setWindowTitle(platform::FromAnsi(caption));
}

void Tforlosrv::SetUserName(const std::string& name) {
    stuser_->setText(platform::FromAnsi(name));
}

void Tforlosrv::ShowClock(common::DateTime now) {
    const platform::WallClock moment = platform::WallClockOf(now);
    const QLocale locale = QLocale::system();
    stdate_->setText(locale.toString(moment.date, QLocale::ShortFormat));
    sttime_->setText(locale.toString(moment.time, QLocale::LongFormat));
}

void Tforlosrv::ShowComputers() {
    if (sessions_ == nullptr) return;
    const ComputerList& computers = sessions_->computers();
    // Comes before the rows are written, since SetCell needs them to exist; a shorter list drops
    // the surplus rows.
    dgcomputers_->setRowCount(static_cast<int>(computers.size()));
    for (std::size_t row = 0; row < computers.size(); ++row) ShowComputerRow(row);
}

// Callers check that sessions_ is set and that the row is within the list; nothing is checked
// here.
void Tforlosrv::ShowComputerRow(std::size_t row) {
    const tcomputer& computer = sessions_->computers()[row];
    const auto texts = ComputerRowTexts(computer, *sessions_);
    const Qt::GlobalColor ink = InkColour(ComputerRowInk(computer));
    for (int column = 0; column < kComputerGridColumns; ++column) {
        SetCell(*dgcomputers_, static_cast<int>(row), column, texts[column], ink,
                ComputerCellAlign(computer, column));
    }
}

void Tforlosrv::RefreshComputer(std::size_t index) {
    if (sessions_ == nullptr) return;
    const std::size_t count = sessions_->computers().size();
    // A single row can be repainted only while grid and list have the same length. With 5
    // computers and 4 grid rows, or with index 5, the whole grid is rewritten.
    if (index >= count || static_cast<std::size_t>(dgcomputers_->rowCount()) != count) {
        ShowComputers();
        return;
    }
    ShowComputerRow(index);
}

void Tforlosrv::ShowBills() {
    if (bills_ == nullptr) return;
    const auto& open = bills_->OpenBills();
    dgbills_->setRowCount(static_cast<int>(open.size()));
    for (std::size_t row = 0; row < open.size(); ++row) ShowBillRow(row);
}

void Tforlosrv::ShowBillRow(std::size_t row) {
    const auto texts = BillRowTexts(*bills_->OpenBills()[row], *bills_);
    for (int column = 0; column < kBillGridColumns; ++column) {
        SetCell(*dgbills_, static_cast<int>(row), column, texts[column], Qt::black,
                BillCellAlign(column));
    }
}

void Tforlosrv::RefreshBill(const OpenBill& bill) {
    if (bills_ == nullptr) return;
    const auto& open = bills_->OpenBills();
    // The match is by address, so `bill` must be the very object in the open list; a copy is not
    // found and causes a full repaint.
    const auto found =
        std::find_if(open.begin(), open.end(), [&](const auto& entry) { return &*entry == &bill; });
    if (found == open.end() || static_cast<std::size_t>(dgbills_->rowCount()) != open.size()) {
        ShowBills();
        return;
    }
    ShowBillRow(static_cast<std::size_t>(found - open.begin()));
}

void Tforlosrv::RefreshGrids() {
    ShowComputers();
    ShowBills();
}

void Tforlosrv::EndLoop() {
    QCoreApplication::quit();
}

// On a running timer this starts the wait afresh with the new interval; a stopped timer stays
// stopped.
void Tforlosrv::SetTickInterval(int milliseconds) {
    timer1_->setInterval(milliseconds);
}

void Tforlosrv::closeEvent(QCloseEvent* event) {
    // With no logic bound, or with closing already under way, the window goes without a second
    // question and without FormClose.
    if (main_ == nullptr || main_->Closing()) {
        event->accept();
        return;
    }
    if (!main_->FormCloseQuery()) {
        event->ignore();
        return;
    }
    // Runs while the window and its widgets still exist, so page and placement can still be read.
    main_->FormClose();
    event->accept();
    EndLoop();
}

void Tforlosrv::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    (pages_->currentIndex() == 0 ? dgcomputers_ : dgbills_)->setFocus();
}

bool Tforlosrv::eventFilter(QObject* watched, QEvent* event) {
    // The viewport is watched rather than the window, because its width is what the columns share.
    // The event is passed on afterwards, so the grid still handles it.
    if (watched == dgcomputers_->viewport() && event->type() == QEvent::Resize) Arrange();
    return QMainWindow::eventFilter(watched, event);
}

void Tforlosrv::Arrange() {
    const auto widths = ComputerColumnWidths(dgcomputers_->viewport()->width());
    for (int column = 0; column < kComputerGridColumns; ++column) {
        dgcomputers_->setColumnWidth(column, widths[column]);
    }
    const QWidget* page = pwait_->parentWidget();
    // Half the spare space goes on each side: a 200 by 60 panel on an 800 by 500 page lands at
    // 300, 220.
    pwait_->move((page->width() - pwait_->width()) / 2, (page->height() - pwait_->height()) / 2);
    // The grid is a sibling on the same page and would otherwise be able to cover the panel.
    pwait_->raise();
}

// Captions are translated once, in BuildWidgets, and nothing here redoes them. The choice is
// therefore stored for the current user first and the program then closed; without a bound main
// only the setting is stored.
void Tforlosrv::ChooseLanguage(std::uint32_t locale) {
    common::SetProgramLanguage(locale, platform::RegistryRoot::kCurrentUser);
    if (main_ != nullptr) main_->CloseAndTerminate(true);
}

}  // namespace orlo::console
