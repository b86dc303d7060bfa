/*
 * Draws the program's mark and builds the windows around the main one: a splash that signals when
 * its time is up, a fixed-size About dialog, and a help window for a local HTML file. The splash
 * and the About box share one 120-pixel picture painted from the mark's two paths. Each of them
 * centers itself through CenterForm once its layout has fixed its size.
 */
#include "app/shell_windows.h"

#include "core/app_state.h"
#include "platform/dates.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace qvx {

// simplified() collapses the blank before a one-digit day, so the single "d" in the format still
// matches; text the format cannot read gives an invalid QDate, which programVersionText tests.
QDate programBuildDate()
{
    // The compiler's own date ("Dec 14 2026", a day below 10 padded with a
    // blank); a packaged build gets the package's date through SOURCE_DATE_EPOCH.
    return QDate::fromString(QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy"));
}

QString programVersionText()
{
    const QDate built = programBuildDate();
    QString text = QStringLiteral("Version ") + QStringLiteral(QVX_VERSION);
    // An unreadable build date drops only the ", built" part; the version itself is still shown.
    if (built.isValid())
        text += QStringLiteral(", built ") + formatShortDate(built);
    return text;
}

void CenterForm(QWidget *window)
{
    // Falls back to the primary screen; with no screen at all the window stays where it is.
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize size = window->frameGeometry().size();
    // Half the room left over on each axis, later added to the screen's origin: a 400 by 180
    // window on a 1920 by 1080 screen gets left 760 and top 450. A window larger than its screen
    // gets a negative offset and overhangs both sides equally.
    const double top = (area.height() - size.height()) / 2.0;
    const double left = (area.width() - size.width()) / 2.0;
    window->move(area.x() + static_cast<int>(left), area.y() + static_cast<int>(top));
}

void AppShell::CenterForm(QWidget *window)
{
    // Qualified, since the unqualified name inside the class would find this member again and call
    // itself without end.
    qvx::CenterForm(window);
}

QPainterPath quorixMarkSquare(qreal side)
{
    // Inset by a thirtieth of side on each edge, with corner radius side / 7.5: side 120 gives a
    // square from 4 to 116 with radius 16.
    const qreal margin = side / 30;
    QPainterPath square;
    square.addRoundedRect(QRectF(margin, margin, side - 2 * margin, side - 2 * margin), side / 7.5, side / 7.5);
    return square;
}

QPainterPath quorixMarkLetter(qreal side)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // Sixty percent of side, 72 pixels at side 120, and at least 1 so a tiny side still gives a
    // valid size.
    font.setPixelSize(qMax(1, qRound(side * 0.6)));
    QPainterPath letter;
    letter.addText(QPointF(0, 0), font, QStringLiteral("Q"));
    // Centred on the letter's outline, tail included, rather than on the
    // font's line box, so the Q sits in the middle at every size.
    const QRectF box = letter.boundingRect();
    // addText set the baseline at the origin; this shift moves the outline's center onto side / 2.
    letter.translate(side / 2 - box.center().x(), side / 2 - box.center().y());
    return letter;
}

void paintQuorixMark(QPainter &painter, qreal side)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The square is filled before the letter, so the white Q lands on the blue.
    painter.fillPath(quorixMarkSquare(side), QColor::fromRgba(QuorixMarkBlue));
    painter.fillPath(quorixMarkLetter(side), Qt::white);
}

static QPixmap splashPicture()
{
    QPixmap pix(120, 120);
    // Transparent, so the corners outside the rounded square show whatever lies beneath the
    // picture.
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    paintQuorixMark(p, 120);
    return pix;
}

frmSplash::frmSplash(int intervalMs, QWidget *parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    // The selector matches the object name set just above, so only this widget gets the white
    // ground and border, and its labels do not.
    setStyleSheet(QStringLiteral("#frmSplash { background: white; border: 1px solid #7a8a99; }"));
    auto *picture = new QLabel(this);
    picture->setPixmap(splashPicture());
    auto *name = new QLabel(QStringLiteral("Quorix"), this);
    QFont big = name->font();
    big.setPointSize(24);
    big.setBold(true);
    name->setFont(big);
    auto *maker = new QLabel(QStringLiteral("Vantor"), this);
    auto *version = new QLabel(QStringLiteral("Version 3.2"), this);
    version->setObjectName(QStringLiteral("lblVersion"));
    auto *date = new QLabel(QStringLiteral("January 2005"), this);
    date->setObjectName(QStringLiteral("lblDate"));

    auto *text = new QVBoxLayout;
    text->addWidget(name);
    text->addWidget(maker);
    text->addStretch();
    text->addWidget(version);
    text->addWidget(date);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 24, 32, 24);
    row->setSpacing(24);
    row->addWidget(picture);
    row->addLayout(text);
    // At least 400 by 180, and fixed so the splash cannot be resized.
    setFixedSize(sizeHint().expandedTo(QSize(400, 180)));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(intervalMs);
    connect(Timer1, &QTimer::timeout, this, [this] {
        Timer1->stop();
        emit elapsed();
    });
    CenterForm(this);
    // Timing starts here at construction, not when the splash is shown, and elapsed is emitted
    // once.
    Timer1->start();
}

frmAbout::frmAbout(const AppState &state, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Quorix"));
    setModal(true);

    auto *picture = new QLabel(this);
    picture->setPixmap(splashPicture().scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    picture->setAlignment(Qt::AlignTop);
    auto *product = new QLabel(QStringLiteral("Quorix"), this);
    QFont big = product->font();
    big.setPointSize(16);
    big.setBold(true);
    product->setFont(big);
    // StartUp sets modeText with a trailing blank, such as "Credit Union ", so the label reads as
    // the mode followed by "Version".
    Label2 = new QLabel(state.modeText + QStringLiteral("Version"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    // Which build a user has in front of them, for the Help Desk.
    lblBuild = new QLabel(programVersionText(), this);
    lblBuild->setObjectName(QStringLiteral("lblBuild"));
    lblBuild->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *maker = new QLabel(QStringLiteral("Vantor"), this);
    auto *contact = new QLabel(QStringLiteral("Vantor Office of Information Technology\n"
                                              "1775 Duke Street, Alexandria, VA 22314\n"
                                              "Technical Support: 1-800-555-0199\n"
                                              "qvxsupport@vantor.gov"),
                               this);
    contact->setObjectName(QStringLiteral("lblContact"));
    contact->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cmdOk = new QPushButton(QStringLiteral("&OK"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setDefault(true);
    connect(cmdOk, &QPushButton::clicked, this, &QDialog::accept);

    auto *text = new QVBoxLayout;
    text->addWidget(product);
    text->addWidget(Label2);
    text->addWidget(lblBuild);
    text->addWidget(maker);
    text->addSpacing(12);
    text->addWidget(contact);
    auto *top = new QHBoxLayout;
    top->addWidget(picture);
    top->addSpacing(12);
    top->addLayout(text, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOk);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->addLayout(top);
    outer->addSpacing(12);
    outer->addLayout(buttons);
    // Fixed at the layout's size once every label is in place, then centered at that size.
    setFixedSize(sizeHint());
    CenterForm(this);
}

HelpWindow::HelpWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Quorix Help"));
    m_browser = new QTextBrowser(this);
    // Links are not handed to the desktop's own browser.
    m_browser->setOpenExternalLinks(false);
    m_browser->setAccessibleName(QStringLiteral("Quorix Help"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(720, 560);
}

// Returns false and keeps the current page when path is not a readable regular file; otherwise it
// loads the page and returns true.
bool HelpWindow::open(const QString &path, const QString &topic)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return false;
    QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
    // An empty topic shows the page from its top; otherwise the topic is set as the fragment and
    // scrolled to after loading.
    if (!topic.isEmpty())
        url.setFragment(topic);
    m_browser->setSource(url);
    if (!topic.isEmpty())
        m_browser->scrollToAnchor(topic);
    return true;
}

} // namespace qvx
