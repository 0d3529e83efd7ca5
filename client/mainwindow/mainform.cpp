// The main window (MainForm) as it is built: its labels, counters, hidden
// boxes, picture area, menus and tray icon, its hover help and the labels'
// clicks. Its loading and unloading (the program's start and end) are in
// startup.cpp, the menus' actions in menus.cpp, the race in race.cpp.

#include "client/mainwindow/mainform.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QHash>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <cmath>
#include <vector>

#include "client/composer/friendform.h"
#include "client/composer/writeform.h"
#include "client/history/openmaillist.h"
#include "client/mainwindow/menus.h"
#include "client/mainwindow/mascot.h"
#include "client/mainwindow/playsound.h"
#include "client/mainwindow/race.h"
#include "client/mainwindow/receivemail.h"
#include "client/records/recordfile.h"
#include "client/mainwindow/setform.h"
#include "client/mainwindow/settings.h"
#include "client/tools/tenpfoldform.h"
#include "platform/dialup.h"
#include "platform/paths.h"
#include "platform/seams.h"
#include "platform/sound.h"
#include "platform/vbstring.h"

namespace {

// A function-local static: it is created on the first call and is the one accessor that both
// MainForm() and MainFormLoaded() below go through.
ui::Accessor<forms::MainForm>& mainFormAccessor() {
  static ui::Accessor<forms::MainForm> a;
  return a;
}

// Colours of the main window.
const QColor kPanel(0, 24, 80);           // the panel under the labels
const QColor kHelpBox(64, 64, 64);        // the help box
const QColor kHelpText(128, 255, 255);    // its text
const QColor kHighlight(0, 255, 255);     // a hovered label
const QColor kNormal(255, 255, 255);      // QBColor(15)
// Shared by the panel labels, the buttons and the help box's text.
const QString kLabelFont = QStringLiteral("ＭＳ Ｐゴシック");

// One control's hover help: the text that ShowHelp puts into Label5 and, when above 0, the point
// size it gives the control together with kHighlight; HoverReset later puts the labels back to
// their build sizes.
struct HelpEntry {
  QString text;
  double highlight = 0;  // point size of the hovered control; 0: no highlight
};

// The hover help of every control that has one.
QHash<const QWidget*, HelpEntry>& helpTable() {
  // Keyed by control pointer and shared by every MainForm; buildPanel clears it before filling it,
  // so entries from an earlier build do not linger.
  static QHash<const QWidget*, HelpEntry> t;
  return t;
}

void setTextColour(QWidget* w, const QColor& c) {
  // setColor without a group sets all three colour groups, so the text looks the same whether the
  // widget has focus or not.
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, c);
  p.setColor(QPalette::Text, c);
  p.setColor(QPalette::ButtonText, c);
  // A label that cannot be clicked (the mascot label not in turn) shows grey.
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
  // The disabled grey is set after the three colours above; in the other order the all-groups call
  // would overwrite it with c.
  w->setPalette(p);
}

// Only the size changes; the family and weight the control was built with stay.
void setPointSize(QWidget* w, double pt) {
  QFont f = w->font();
  f.setPointSizeF(pt);
  w->setFont(f);
}

void setBackground(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, c);
  w->setPalette(p);
  // A child widget paints its Window colour only with autoFillBackground on; the palette change
  // alone would leave it transparent.
  w->setAutoFillBackground(true);
}

// A label of the panel: white text on the panel, the label font.
QLabel* panelLabel(QWidget* parent, const QString& name, const QString& caption, int left, int top, int width,
                   int height, double pt = 9) {
  // pt defaults to 9, the size that HoverReset restores to most labels.
  QLabel* l = ui::control<QLabel>(parent, name, left, top, width, height, caption);
  l->setFont(ui::font(kLabelFont, pt));
  l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setTextColour(l, kNormal);
  return l;
}

QLineEdit* box(QWidget* parent, const QString& name, int left, int top, int width, int height) {
  QLineEdit* t = ui::control<QLineEdit>(parent, name, left, top, width, height);
  t->setFont(ui::font(QStringLiteral("ＭＳ ゴシック"), 9));
  return t;
}

QLineEdit* hiddenBox(QWidget* parent, const QString& name) {
  // Built at 0,0 and never shown: these boxes carry texts between modules, such as Text10 and
  // Text11, which the spam test reads.
  QLineEdit* t = ui::control<QLineEdit>(parent, name, 0, 0, 1200, 300);
  t->hide();
  return t;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& caption, int left, int top, int width,
                    int height) {
  QPushButton* b = ui::control<QPushButton>(parent, name, left, top, width, height, caption);
  b->setFont(ui::font(kLabelFont, 9));
  // Left-aligned with a small padding; the captions' own leading spaces push the text further in.
  b->setStyleSheet(QStringLiteral("text-align: left; padding-left: 4px;"));
  return b;
}

}  // namespace

forms::MainForm& MainForm() { return mainFormAccessor()(); }
bool MainFormLoaded() { return mainFormAccessor().isLoaded(); }

namespace forms {

// ---------------------------------------------------------------------------
// PictureBox

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
  // paintEvent fills the whole rectangle itself, so Qt is told it need not erase the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A 1x1 black image until fitImage sizes it, so paintEvent always has a valid image to draw.
  image = QImage(1, 1, QImage::Format_RGB32);
  image.fill(Qt::black);
}

// update() only schedules a repaint, so several calls before the next paint give one repaint while
// refreshCount still counts each call.
void PictureBox::Refresh() {
  ++refreshCount;
  update();
}

void PictureBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Black first: when the image is smaller than the widget, the uncovered area is black and not
  // left over from the last paint.
  p.fillRect(rect(), Qt::black);
  p.drawImage(0, 0, image);
}

void PictureBox::resizeEvent(QResizeEvent*) { fitImage(); }

// Keeps what was drawn: the old image is copied to the top-left of a new black one of the widget's
// size, so growing pads with black and shrinking crops the right and bottom. A widget of 0 pixels
// still gets a 1x1 image. Example: a 1x1 image on a 560x192 widget becomes 560x192, all black but
// the old pixel at 0,0.
void PictureBox::fitImage() {
  // Same size means nothing to resize, and the drawing is kept as it is.
  if (image.size() == size()) return;
  QImage n(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
  n.fill(Qt::black);
  QPainter p(&n);
  p.drawImage(0, 0, image);
  // The painter is ended before n is assigned, so no painting on n is still in progress when it
  // replaces image.
  p.end();
  image = n;
}

// ---------------------------------------------------------------------------
// Layout

MainForm::MainForm() : ui::Form(QStringLiteral("MainForm")) {
  setCaption(QStringLiteral("ルボちゃんメール　～新着メールはボートレースでお知らせ～　Ver 1.0"));
  setBackground(client(), kPanel);

  // The strip above the race field and the race field itself.
  picMain2 = ui::control<PictureBox>(client(), QStringLiteral("picMain2"), 0, 0, 8760, 900);
  // Starts 600 twips down while picMain2 is 900 tall; made later, picMain lies above the strip's
  // lower 300 twips, which is why the banner text sits in the top 600.
  picMain = ui::control<PictureBox>(client(), QStringLiteral("picMain"), 0, 600, 8400, 2880);
  // Mouse moves are delivered even without a pressed button.
  picMain->setMouseTracking(true);
  // Both images get their widgets' size now, before any resize event comes, so paintBanner below
  // draws onto the full strip.
  picMain->fitImage();
  picMain2->fitImage();
  paintBanner();
  // The filter gives both areas their right-click popup (see eventFilter).
  picMain2->installEventFilter(this);
  picMain->installEventFilter(this);

  // Lane numbers beside the race field.
  static const char16_t* const lanes[6] = {u"①", u"②", u"③", u"④", u"⑤", u"⑥"};
  for (int k = 0; k < 6; ++k) {
    // Each lane label is 450 twips below the one before it, offset by the field's top of 600 and
    // 90 more: lane 1 at 690, lane 6 at 600 + 2250 + 90 = 2940.
    Label1[k] = panelLabel(client(), QStringLiteral("Label1_%1").arg(k), QString::fromUtf16(lanes[k]), 8445,
                           600 + 450 * k + 90, 300, 300, 11);
    Label1[k]->setAlignment(Qt::AlignCenter);
  }

  // Pictures that move with the boats, and the rain's label.
  static const int image3Top[6] = {195, 675, 1110, 1575, 2040, 2505};
  for (int k = 0; k < 6; ++k) {
    Image3[k] = ui::control<QLabel>(picMain, QStringLiteral("Image3_%1").arg(k), 8250, image3Top[k], 210, 195);
    // Transparent for the mouse, so a right click over a boat picture still reaches picMain and
    // its popup.
    Image3[k]->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  Label25 = ui::control<QLabel>(picMain, QStringLiteral("Label25"), 2700, 1140, 3000, 600,
                                QStringLiteral("休息日・・・"));
  Label25->setFont(ui::font(QStringLiteral("ＭＳ 明朝"), 20, true));
  Label25->setAlignment(Qt::AlignCenter);
  setTextColour(Label25, QColor(255, 255, 255));

  // The help box.
  Picture1 = ui::control<QWidget>(picMain, QStringLiteral("Picture1"), 2520, 300, 3375, 2055);
  setBackground(Picture1, kHelpBox);
  Label5 = ui::control<QLabel>(Picture1, QStringLiteral("Label5"), 240, 240, 3015, 1695);
  Label5->setFont(ui::font(kLabelFont, 9));
  Label5->setWordWrap(true);
  Label5->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setBackground(Label5, kHelpBox);
  setTextColour(Label5, kHelpText);
  // Stays hidden until ShowHelp shows it for a hovered control.
  Picture1->hide();
  // A click on the help box does nothing: it does not reach the race field
  // beneath (whose right click opens its popup).
  Picture1->setAttribute(Qt::WA_NoMousePropagation);

  // buildMenus has to run before the size is set below, which reads the menu bar's height.
  buildPanel();
  buildHidden();
  buildMenus();
  buildTray();

  // Outer size: the client area (8760 x 6120 twips) with the menu bar and the frame.
  setWidth(8760 + ui::tw(ui::frameExtra(this).width()));
  // The client height of 6120 twips is picMain's bottom (600 + 2880 = 3480) plus the panel's 2640.
  setHeight(6120 + ui::tw(menuBar()->sizeHint().height()) + ui::tw(ui::frameExtra(this).height()));
  // Fixed at the computed size: the controls are laid out in absolute twips and do not move with
  // the window.
  setFixedSize(size());

  // Created but not started here. Timer steps the race every 120 ms, Timer1 is the automatic
  // check's one-second tick, and Timer2 writes the clock into Text2.
  Timer = new QTimer(this);
  Timer->setObjectName(QStringLiteral("Timer"));
  Timer->setInterval(120);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1000);
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  Timer2->setInterval(1000);
  QObject::connect(Timer, &QTimer::timeout, this, [this] { Timer_Timer(); });
  QObject::connect(Timer1, &QTimer::timeout, this, [] { AutoCheckTick(); });
  QObject::connect(Timer2, &QTimer::timeout, this, [this] { Timer2_Timer(); });
}

// The strip above the race field: an evening sky over the course.
void MainForm::paintBanner() {
  // Paints straight into the strip's image, so it relies on fitImage having already given the
  // image the strip's size.
  QImage& img = picMain2->image;
  QPainter p(&img);
  QLinearGradient g(0, 0, 0, img.height());
  g.setColorAt(0, QColor(8, 16, 64));
  g.setColorAt(1, QColor(40, 110, 200));
  p.fillRect(img.rect(), g);
  p.setPen(QColor(255, 255, 255));
  p.setFont(ui::font(QStringLiteral("ＭＳ Ｐゴシック"), 14, true));
  // ui::px(600) is the height in pixels of the strip's top 600 twips, the part not covered by
  // picMain, so both texts are centred in the visible band.
  p.drawText(QRect(12, 0, img.width() - 24, ui::px(600)), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("♪ ルボちゃんメール"));
  p.setFont(ui::font(QStringLiteral("ＭＳ Ｐゴシック"), 9));
  p.setPen(QColor(180, 230, 255));
  p.drawText(QRect(12, 0, img.width() - 24, ui::px(600)), Qt::AlignRight | Qt::AlignVCenter,
             QStringLiteral("新着メールはボートレースでお知らせ"));
}

void MainForm::buildPanel() {
  // Starts at 3480, right where picMain ends, and its 2640 twips fill the client area down to
  // 6120.
  Picture5 = ui::control<QWidget>(client(), QStringLiteral("Picture5"), 0, 3480, 8760, 2640);
  setBackground(Picture5, kPanel);

  // The labels that act as buttons.
  Label8 = panelLabel(Picture5, QStringLiteral("Label8"), QStringLiteral("受信"), 240, 150, 1500, 330);
  Label9 = panelLabel(Picture5, QStringLiteral("Label9"), QStringLiteral("新規作成"), 240, 540, 1500, 330);
  Label7 = panelLabel(Picture5, QStringLiteral("Label7"), QStringLiteral("着信履歴"), 240, 930, 1500, 330);
  Label6 = panelLabel(Picture5, QStringLiteral("Label6"), QStringLiteral("送信履歴"), 240, 1320, 1500, 330);
  Label17 = panelLabel(Picture5, QStringLiteral("Label17"), QStringLiteral("VIP  Room "), 240, 1710, 1620, 390, 12);
  Label10 = panelLabel(Picture5, QStringLiteral("Label10"), QStringLiteral("アドレス帳"), 1920, 150, 1800, 330);
  Label16 = panelLabel(Picture5, QStringLiteral("Label16"), QStringLiteral("添付フォルダ"), 1920, 540, 1800, 330);
  Label13 = panelLabel(Picture5, QStringLiteral("Label13"), QStringLiteral("   訓練タイム♪"), 1920, 930, 1800, 330);
  Label14 = panelLabel(Picture5, QStringLiteral("Label14"), QStringLiteral("訓練終了"), 1920, 1320, 1800, 330);
  Check1 = ui::control<QCheckBox>(Picture5, QStringLiteral("Check1"), 1920, 1755, 255, 255);
  Label12 = panelLabel(Picture5, QStringLiteral("Label12"), QStringLiteral("説明表示"), 2235, 1710, 1200, 330);
  Text1 = box(Picture5, QStringLiteral("Text1"), 240, 2190, 3480, 330);
  settings::guardEntry(Text1);

  // Counters.
  Label4 = panelLabel(Picture5, QStringLiteral("Label4"), QStringLiteral("着信件数"), 3900, 165, 1080, 300);
  Text3 = box(Picture5, QStringLiteral("Text3"), 4980, 150, 780, 330);
  Label3 = panelLabel(Picture5, QStringLiteral("Label3"), QStringLiteral("送信件数"), 3900, 555, 1080, 300);
  Text4 = box(Picture5, QStringLiteral("Text4"), 4980, 540, 780, 330);
  Label18 = panelLabel(Picture5, QStringLiteral("Label18"), QStringLiteral("VIP件数"), 3900, 945, 1080, 300);
  Text15 = box(Picture5, QStringLiteral("Text15"), 4980, 930, 780, 330);
  // The three counters hold numbers, so they are right-aligned.
  for (QLineEdit* t : {Text3, Text4, Text15}) t->setAlignment(Qt::AlignRight);

  // The counters of the last check.
  Picture2 = ui::control<QWidget>(Picture5, QStringLiteral("Picture2"), 3900, 1380, 1860, 1140);
  // A lighter blue than kPanel sets the last check's counters apart.
  setBackground(Picture2, QColor(0, 48, 128));
  Label20 = panelLabel(Picture2, QStringLiteral("Label20"), QStringLiteral("新着"), 90, 30, 900, 270);
  Label21 = panelLabel(Picture2, QStringLiteral("Label21"), QStringLiteral("ＶＩＰ"), 90, 360, 450, 300);
  Text16 = box(Picture2, QStringLiteral("Text16"), 540, 345, 360, 330);
  Label22 = panelLabel(Picture2, QStringLiteral("Label22"), QStringLiteral("迷惑"), 990, 360, 420, 300);
  Text17 = box(Picture2, QStringLiteral("Text17"), 1410, 345, 360, 330);
  Label19 = panelLabel(Picture2, QStringLiteral("Label19"), QStringLiteral("新着表示"), 90, 750, 1080, 300);
  Check3 = ui::control<QCheckBox>(Picture2, QStringLiteral("Check3"), 1170, 780, 255, 255);

  // Race and sound buttons, the settings button and the finish list.
  Label2[1] = panelLabel(Picture5, QStringLiteral("Label2_1"), QStringLiteral("レース"), 5940, 120, 1140, 270);
  Command4 = button(Picture5, QStringLiteral("Command4"), QStringLiteral("     Start"), 5940, 420, 1140, 420);
  Command5 = button(Picture5, QStringLiteral("Command5"), QStringLiteral("     Stop"), 5940, 870, 1140, 420);
  Label2[2] = panelLabel(Picture5, QStringLiteral("Label2_2"), QStringLiteral("効果音"), 7140, 120, 1140, 270);
  Command10 = button(Picture5, QStringLiteral("Command10"), QStringLiteral("     ON"), 7140, 420, 1140, 420);
  Command9 = button(Picture5, QStringLiteral("Command9"), QStringLiteral("     OFF"), 7140, 870, 1140, 420);
  Command6 = button(Picture5, QStringLiteral("Command6"), QStringLiteral("    　設定"), 5940, 1500, 2340, 480);
  Label24 = panelLabel(Picture5, QStringLiteral("Label24"), QStringLiteral("Boat"), 8340, 120, 420, 270);
  List1 = ui::control<QListWidget>(Picture5, QStringLiteral("List1"), 8340, 420, 360, 2100);
  List1->setFont(ui::font(QStringLiteral("ＭＳ ゴシック"), 9));

  QObject::connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
  QObject::connect(Command5, &QPushButton::clicked, this, [this] { Command5_Click(); });
  QObject::connect(Command10, &QPushButton::clicked, this, [this] { Command10_Click(); });
  QObject::connect(Command9, &QPushButton::clicked, this, [this] { Command9_Click(); });
  QObject::connect(Command6, &QPushButton::clicked, this, [this] { Command6_Click(); });

  // Hover help: text, and the point size of the highlight.
  auto& h = helpTable();
  // Emptied first, so a second build of the panel does not keep entries for controls that no
  // longer exist.
  h.clear();
  // The size 10 is one point above the labels' 9, so a hovered label grows as well as changing
  // colour.
  h[Label8] = {QStringLiteral("新着メールの受信を行います。"), 10};
  h[Label9] = {QStringLiteral("メールの新規作成・送信を行います。"), 10};
  h[Label7] = {QStringLiteral("着信（着信履歴）したメールを見ます。画面はマウスでストレッチが出来ます。"), 10};
  h[Label6] = {QStringLiteral("送信（送信履歴）したメールを見ます。送信したかな？　という時の確認に便利です。画面はマウスでス"
                              "トレッチが出来ます。"),
               10};
  // 13 is one above Label17's own 12 (set at 826 and restored by HoverReset).
  h[Label17] = {QStringLiteral("あなたが設定したメールアドレスのみ、通常の着信履歴とは別の場所にメールデータを格納します。（メール"
                               "自動仕分け機能）設定は画面左の「設定」をクリックし、「ID,PASS」下方で行って下さい。設定した着"
                               "信メールの閲覧は、VIPRoomINをクリック！"),
                13};
  h[Label10] = {QStringLiteral("アドレス帳への登録を行います。着信からの自動入力、送信時の一発入力が可能になります。"), 10};
  h[Label16] = {QStringLiteral("送信されて来た添付ファイルが収められている「添付フォルダ」の中のファイル数を見る、画像を表示させ"
                               "る、実行ファイルを実行させる、ファイルの削除を行う等の操作を行います。詳細は「HELP参照」"),
                10};
  h[Label13] = {QStringLiteral("サラブレッドをデスクトップに出してあげます。サラブレッドはマウスで任意の位置にドラッグ出来ます。新"
                               "規作成、受信等の各種操作を行うと自動的にBGMの停止及び太鼓台の格納が成されます。"),
                10};
  h[Label14] = {QStringLiteral("サラブレッドを格納します。"), 10};
  h[Label12] = {QStringLiteral("マウスカーソルによる説明の表示の有無を設定します。チェックで表示、チェックを外すと非表示となります"
                               "。ここでの設定は、「新規作成」「着信履歴、送信履歴」「アドレス帳」でも反映されます。"),
                10};
  // A highlight of 0: ShowHelp shows the text but leaves the control's colour and size alone.
  h[Label4] = {QStringLiteral("着信（受信）したメールの件数を表示しています。あまり溜めすぎると見づらくなります。「１件削除」ある"
                              "いは「全件削除」で件数の管理を行って下さい。"),
               0};
  h[Label3] = {QStringLiteral("送信したメールの件数を表示しています。あまり溜めすぎると見づらくなります。「１件削除」あるいは「全"
                              "件削除」で件数の管理を行って下さい。"),
               0};
  h[Label18] = {QStringLiteral("VIPRoomに着信したメール数を表示します。（VIPRoomの設定はHELP参照）"), 0};
  h[Label19] = {QStringLiteral("VIPRoomに新着があった場合、自動的にチェックが入ります。（VIPRoomの設定はHELP参照）"), 0};
  // The help text itself is in the table, so hovering it keeps the help shown, and it is clickable
  // (Label5_Click opens the help page).
  h[Label5] = {QStringLiteral("作者のホームページです。\r\n\r\n「ルボちゃんメール開発室」"), 10};
  h[Check1] = {QStringLiteral("メイン画面での、マウスカーソルによる説明の表示の有無を設定します。チェックで表示、チェックを外すと非"
                              "表示となります。ここでの設定は、「新規作成」「着信履歴、送信履歴」「アドレス帳」でも反映されます"
                              "。"),
               0};
  h[Text1] = {QStringLiteral("ここにあなたの名前を入力して下さい。設定は自動的に保存されます。「Enter」を押すと消去されます。入"
                             "力だけでOKです。"),
              0};
  h[Command4] = {QStringLiteral("新着メールチェック以外でもレースを楽しみます。"), 0};
  h[Command5] = {QStringLiteral("レースを中止します。"), 0};
  h[Command10] = {QStringLiteral("レースでの効果音の確認を行います。通常はレースのスタートで自動的に再生されます。"), 0};
  h[Command9] = {QStringLiteral("効果音を停止します。"), 0};
  h[Command6] = {QStringLiteral("ID,PASS,サーバーの設定。これを行わないと通信エラーになります。他に背景色、迷惑メール撃退の設定があ"
                                "ります。"),
                 0};
  // A move over the panel's own background (or a disabled label on it,
  // which takes no mouse) resets the help.
  auto* help = new ui::Hover(this, [this](QWidget* control) {
    // Picture5 has no help entry, so a move over the bare panel is the one case that hides the box
    // and resets the labels.
    if (control == Picture5) HoverReset();
    else ShowHelp(control);
  });
  help->watch(Picture5);
  // Every control with a help entry is both watched for hover and filtered, so the filter also
  // gets their presses and clicks.
  for (auto it = h.begin(); it != h.end(); ++it) {
    // The table's keys are const pointers; watch and installEventFilter need non-const widgets.
    QWidget* w = const_cast<QWidget*>(it.key());
    help->watch(w);
    w->installEventFilter(this);
  }
  // The labels that act as buttons take their clicks through the filter too.
  for (QLabel* l : {Label8, Label9, Label7, Label6, Label17, Label10, Label16, Label13, Label14, Label5})
    l->setCursor(Qt::PointingHandCursor);
}

void MainForm::buildHidden() {
  Text2 = hiddenBox(client(), QStringLiteral("Text2"));
  Text5 = hiddenBox(client(), QStringLiteral("Text5"));
  Text7 = hiddenBox(client(), QStringLiteral("Text7"));
  Text8 = hiddenBox(client(), QStringLiteral("Text8"));
  Text9 = hiddenBox(client(), QStringLiteral("Text9"));
  Text10 = hiddenBox(client(), QStringLiteral("Text10"));
  Text11 = hiddenBox(client(), QStringLiteral("Text11"));
  Text12 = hiddenBox(client(), QStringLiteral("Text12"));
  Text13 = hiddenBox(client(), QStringLiteral("Text13"));
  Text14 = hiddenBox(client(), QStringLiteral("Text14"));
  // Every change of Text5 is written to the settings at once (see Text5_Change).
  QObject::connect(Text5, &QLineEdit::textChanged, this, [this] { Text5_Change(); });

  // Never shown; their checked states are the play options that Command10_Click passes to
  // PlaySoundFile.
  ChkSynchro = ui::control<QCheckBox>(client(), QStringLiteral("ChkSynchro"), 0, 0, 255, 255);
  ChkLoop = ui::control<QCheckBox>(client(), QStringLiteral("ChkLoop"), 0, 0, 255, 255);
  ChkOnMem = ui::control<QCheckBox>(client(), QStringLiteral("ChkOnMem"), 0, 0, 255, 255);
  for (QCheckBox* c : {ChkSynchro, ChkLoop, ChkOnMem}) c->hide();

  timeLabel1 = ui::control<QLabel>(client(), QStringLiteral("timeLabel1"), 0, 0, 600, 255, QStringLiteral("時計"));
  Command3 = ui::control<QPushButton>(client(), QStringLiteral("Command3"), 0, 0, 600, 255, QStringLiteral("Start"));
  Command2 = ui::control<QPushButton>(client(), QStringLiteral("Command2"), 0, 0, 600, 255, QStringLiteral("切断"));
  Command1 = ui::control<QPushButton>(client(), QStringLiteral("Command1"), 0, 0, 600, 255, QStringLiteral("雨"));
  // Hidden, but still clickable from code; their clicked signals are connected below.
  for (QWidget* w : std::initializer_list<QWidget*>{timeLabel1, Command3, Command2, Command1}) w->hide();
  QObject::connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
  QObject::connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
  // Restarts the automatic check's countdown, shows 0 elapsed in timeLabel1 and relabels the
  // button.
  QObject::connect(Command3, &QPushButton::clicked, this, [this] {
    ResetAutoCheck();
    timeLabel1->setText(QStringLiteral("0"));
    Command3->setText(QStringLiteral("Stop"));
  });
}

namespace {

// The file menu and the race field popup hold the same mail commands. Each
// row gives an entry's object name in the file menu and in the popup (none
// where that menu lacks it) and the member that keeps it.
struct MailMenuEntry {
  // A null name means the row is absent from that menu. item or sub names the MainForm member that
  // receives the new action or submenu.
  const char16_t* name = nullptr;
  QAction* MainForm::*item = nullptr;
  QMenu* MainForm::*sub = nullptr;
};
// A Sub row opens a submenu that the following rows fill until an EndSub row closes it.
enum class MailMenuRowKind { Item, Line, Sub, EndSub };
struct MailMenuRow {
  MailMenuRowKind kind;
  const char16_t* caption;
  MailMenuEntry file;
  MailMenuEntry popup;
};

// Helpers that fill just the member a row kind needs, leaving the other null.
MailMenuEntry itemEntry(const char16_t* name, QAction* MainForm::*member) { return {name, member, nullptr}; }
MailMenuEntry subEntry(const char16_t* name, QMenu* MainForm::*member) { return {name, nullptr, member}; }
MailMenuEntry lineEntry(const char16_t* name) { return {name, nullptr, nullptr}; }
// The empty entry for a row absent from one menu.
constexpr MailMenuEntry none{};

const std::vector<MailMenuRow>& mailMenuRows() {
  using K = MailMenuRowKind;
  using F = MainForm;
  // Built once on first use; the file menu and the popup both read the same rows, so their order
  // and captions always match.
  static const std::vector<MailMenuRow> rows = {
      {K::Item, u"デスクトップにショートカット", itemEntry(u"mdesk", &F::mdesk), none},
      {K::Line, nullptr, lineEntry(u"mnuline19"), none},
      {K::Sub, u"新規作成", subEntry(u"mshinkida", &F::mshinkida), subEntry(u"mshinki2", &F::mshinki2)},
      {K::Item, u"新規作成（アドレス帳閉）", itemEntry(u"mshinki", &F::mshinki), itemEntry(u"mpopupshinki", &F::mpopupshinki)},
      {K::Item, u"新規作成（アドレス帳開）", itemEntry(u"mnushikiadores2", &F::mnushikiadores2),
       itemEntry(u"mpopupshinkiadrress", &F::mpopupshinkiadrress)},
      {K::EndSub, nullptr, none, none},
      {K::Line, nullptr, lineEntry(u"mnuline20"), lineEntry(u"mline14")},
      {K::Item, u"受信", itemEntry(u"mjyushin", &F::mjyushin), itemEntry(u"mpopupjyushin", &F::mpopupjyushin)},
      {K::Line, nullptr, lineEntry(u"mline"), lineEntry(u"mline13")},
      {K::Item, u"着信履歴", itemEntry(u"mtyakushin", &F::mtyakushin), itemEntry(u"mpopuptyakushin", &F::mpopuptyakushin)},
      {K::Sub, u"金庫", subEntry(u"mkinkoda", &F::mkinkoda), subEntry(u"mkinko", &F::mkinko)},
      {K::Item, u"金の金庫（開く）", itemEntry(u"mnukin", &F::mnukin), itemEntry(u"mnukin2", &F::mnukin2)},
      {K::Item, u"銀の金庫（開く）", itemEntry(u"mnugin", &F::mnugin), itemEntry(u"mnugin2", &F::mnugin2)},
      {K::Item, u"銅の金庫（開く）", itemEntry(u"mnudou", &F::mnudou), itemEntry(u"mnudou2", &F::mnudou2)},
      {K::EndSub, nullptr, none, none},
      {K::Line, nullptr, lineEntry(u"mnuline16"), lineEntry(u"mnuline17")},
      {K::Item, u"送信履歴", itemEntry(u"msouhin", &F::msouhin), itemEntry(u"mpopupsoushin", &F::mpopupsoushin)},
      {K::Line, nullptr, lineEntry(u"mline5"), lineEntry(u"mline17")},
      {K::Item, u"添付フォルダ操作", itemEntry(u"mnutenpfold", &F::mnutenpfold), itemEntry(u"mtenpfold", &F::mtenpfold)},
      {K::Item, u"アドレス帳", itemEntry(u"maddress", &F::maddress), none},
      {K::Item, u"設定", none, itemEntry(u"mpopset", &F::mpopset)},
      {K::Line, nullptr, lineEntry(u"mnuline18"), lineEntry(u"mline15")},
      {K::Item, u"終了", itemEntry(u"mend", &F::mend), none},
      {K::Item, u"タスクトレイに常駐", none, itemEntry(u"mtask2", &F::mtask2)},
  };
  return rows;
}

}  // namespace

void MainForm::buildMenus() {
  QMenuBar* bar = menuBar();
  // Each menu is parented to the form, so it is deleted with the form.
  auto menu = [](QWidget* parent, const QString& name, const QString& caption) {
    QMenu* m = new QMenu(caption, parent);
    m->setObjectName(name);
    return m;
  };
  auto item = [](QMenu* m, const QString& name, const QString& caption) {
    QAction* a = m->addAction(caption);
    a->setObjectName(name);
    return a;
  };
  // Separators are named too, so every entry of the table can be found by object name.
  auto line = [](QMenu* m, const QString& name) { m->addSeparator()->setObjectName(name); };
  // The mail commands of the table above, into top as seen from one side.
  auto mailCommands = [&](QMenu* top, MailMenuEntry MailMenuRow::*side) {
    QMenu* into = top;
    for (const MailMenuRow& r : mailMenuRows()) {
      const MailMenuEntry& e = r.*side;
      // Before the name test: EndSub rows have no name and would otherwise be skipped, leaving
      // later rows in the submenu.
      if (r.kind == MailMenuRowKind::EndSub) into = top;
      if (!e.name) continue;
      const QString name = QString::fromUtf16(e.name);
      switch (r.kind) {
        case MailMenuRowKind::Sub:
          into = menu(top, name, QString::fromUtf16(r.caption));
          top->addMenu(into);
          // Stores the submenu into the member the row names, such as mshinkida or mshinki2.
          this->*e.sub = into;
          break;
        case MailMenuRowKind::Item:
          this->*e.item = item(into, name, QString::fromUtf16(r.caption));
          break;
        case MailMenuRowKind::Line:
          line(into, name);
          break;
        case MailMenuRowKind::EndSub:
          break;
      }
    }
  };

  mfile = menu(this, QStringLiteral("mfile"), QStringLiteral("ファイル(&F)"));
  mailCommands(mfile, &MailMenuRow::file);
  bar->addMenu(mfile);

  msettei = menu(this, QStringLiteral("msettei"), QStringLiteral("設定(&T)"));
  mset = item(msettei, QStringLiteral("mset"), QStringLiteral("各種設定"));
  mnuspam = item(msettei, QStringLiteral("mnuspam"), QStringLiteral("Spam/迷惑メール撃退"));
  mnukojin = item(msettei, QStringLiteral("mnukojin"), QStringLiteral("個人用パスワード"));
  line(msettei, QStringLiteral("mnuline21"));
  mrantya2 = item(msettei, QStringLiteral("mrantya2"), QStringLiteral("ランチャー起動"));
  line(msettei, QStringLiteral("mline9"));
  mtime = item(msettei, QStringLiteral("mtime"), QStringLiteral("アナログ時計"));
  mflipset = item(msettei, QStringLiteral("mflipset"), QStringLiteral("フリプセ"));
  mnuair = item(msettei, QStringLiteral("mnuair"), QStringLiteral("エアホッケー"));
  mkarenda = item(msettei, QStringLiteral("mkarenda"), QStringLiteral("カレンダー"));
  line(msettei, QStringLiteral("mline30"));
  mfinwisp = item(msettei, QStringLiteral("mfinwisp"), QStringLiteral("フィンウィスプ成育状態を見る"));
  mfinwispresset = item(msettei, QStringLiteral("mfinwispresset"), QStringLiteral("フィンウィスプ成育のリセット"));
  line(msettei, QStringLiteral("mline10"));
  mnutask = item(msettei, QStringLiteral("mnutask"), QStringLiteral("タスクトレイに常駐"));
  line(msettei, QStringLiteral("mline2"));
  msmall = item(msettei, QStringLiteral("msmall"), QStringLiteral("Small"));
  bar->addMenu(msettei);

  massyuku = menu(this, QStringLiteral("massyuku"), QStringLiteral("圧縮・解凍(&A)"));
  mfassyuku = item(massyuku, QStringLiteral("mfassyuku"), QStringLiteral("フォルダの圧縮"));
  line(massyuku, QStringLiteral("mline7"));
  mfkaito = item(massyuku, QStringLiteral("mfkaito"), QStringLiteral("フォルダの解凍"));
  bar->addMenu(massyuku);

  mhelo = menu(this, QStringLiteral("mhelo"), QStringLiteral("HELP(&H)"));
  mtorisetu = item(mhelo, QStringLiteral("mtorisetu"), QStringLiteral("取り扱い（HELP）"));
  bar->addMenu(mhelo);

  // The race field popup (never in the bar).
  mpopup = menu(this, QStringLiteral("mpopup"), QStringLiteral("Popup"));
  mailCommands(mpopup, &MailMenuRow::popup);

  // The tray popup.
  mnuPopup = menu(this, QStringLiteral("mnuPopup"), QStringLiteral("popup"));
  // A "-" marks a separator, so slots 1, 4 and 7 are separators and only slots 0, 2, 3, 5, 6 and 8
  // get handlers below.
  static const char16_t* const captions[9] = {u"メイン画面表示", u"-", u"新規作成", u"受信", u"-",
                                              u"着信履歴",       u"送信履歴", u"-", u"設定"};
  for (int i = 0; i < 9; ++i) {
    const QString c = QString::fromUtf16(captions[i]);
    QAction* a = c == u"-" ? mnuPopup->addSeparator() : mnuPopup->addAction(c);
    a->setObjectName(QStringLiteral("mnu_Popup_%1").arg(i));
    mnu_Popup[i] = a;
  }
  auto showMain = [this] {
    // State 1 is the minimised state (as IntoTray uses it); a minimised or hidden window is set
    // back to normal before Show.
    if (WindowState() == 1 || !Visible()) setWindowState(0);
    Show();
  };
  QObject::connect(mnu_Popup[0], &QAction::triggered, this, [showMain] { showMain(); });
  // Each command first brings the main window back, then acts as a click on the matching panel
  // label.
  QObject::connect(mnu_Popup[2], &QAction::triggered, this, [this, showMain] {
    showMain();
    Label9_Click();
  });
  QObject::connect(mnu_Popup[3], &QAction::triggered, this, [this, showMain] {
    showMain();
    Label8_Click();
  });
  QObject::connect(mnu_Popup[5], &QAction::triggered, this, [this, showMain] {
    showMain();
    Label7_Click();
  });
  QObject::connect(mnu_Popup[6], &QAction::triggered, this, [this, showMain] {
    showMain();
    Label6_Click();
  });
  QObject::connect(mnu_Popup[8], &QAction::triggered, this, [] { ::SetForm().Show(); });

  // Called last, once every action and submenu member above is set.
  wireMenus(*this);
}

void MainForm::buildTray() {
  TrayControl1 = new QSystemTrayIcon(this);
  TrayControl1->setObjectName(QStringLiteral("TrayControl1"));
  QObject::connect(TrayControl1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    // The tray's mouse codes: 0 the left button, 1 the right one; a double
    // or middle click gives codes the window ignores.
    switch (r) {
      case QSystemTrayIcon::Trigger: TrayControl1_MouseEvent(0); break;
      case QSystemTrayIcon::Context: TrayControl1_MouseEvent(1); break;
      case QSystemTrayIcon::DoubleClick: TrayControl1_MouseEvent(2); break;
      case QSystemTrayIcon::MiddleClick: TrayControl1_MouseEvent(3); break;
      // Any other reason gives code 4, which TrayControl1_MouseEvent ignores as well.
      default: TrayControl1_MouseEvent(4); break;
    }
  });
}

// ---------------------------------------------------------------------------
// Events

bool MainForm::eventFilter(QObject* watched, QEvent* e) {
  // Only widgets are filtered; anything else goes on untouched.
  QWidget* w = qobject_cast<QWidget*>(watched);
  if (!w) return false;
  switch (e->type()) {
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(e);
      // A press arrives before the checkbox toggles, so an unchecked box is about to become
      // checked: the help box moves up to 20, otherwise down to 1000.
      if (w == Check1 && me->button() == Qt::LeftButton) {
        // Before the click changes the value.
        if (!Check1->isChecked()) Picture1->move(Picture1->x(), 20);
        else Picture1->move(Picture1->x(), 1000);
      }
      // false lets the press go on, so the checkbox still toggles.
      return false;
    }
    case QEvent::MouseButtonRelease: {
      auto* me = static_cast<QMouseEvent*>(e);
      // The right release is consumed once the popup opens, so the field gets no further handling
      // of it.
      if ((w == picMain || w == picMain2) && me->button() == Qt::RightButton) {
        mpopup->popup(me->globalPosition().toPoint());
        return true;
      }
      // Only a left-button release inside the widget counts as a click, so pressing and then
      // dragging off a label cancels it; a disabled label, such as the mascot label not in turn,
      // is ignored.
      if (me->button() != Qt::LeftButton || !w->isEnabled() || !w->rect().contains(me->position().toPoint()))
        return false;
      if (w == Label8) Label8_Click();
      else if (w == Label9) Label9_Click();
      else if (w == Label7) Label7_Click();
      else if (w == Label6) Label6_Click();
      else if (w == Label17) Label17_Click();
      else if (w == Label10) Label10_Click();
      else if (w == Label16) Label16_Click();
      else if (w == Label13) Label13_Click();
      else if (w == Label14) Label14_Click();
      else if (w == Label5) Label5_Click();
      else return false;
      // The click has been handled, so the label gets no further handling of the release.
      return true;
    }
    default: return false;
  }
}

void MainForm::showEvent(QShowEvent* e) {
  // Any show of the window clears startHidden_.
  startHidden_ = false;
  ui::Form::showEvent(e);
}

// A control with no entry gives an empty text (QHash::value returns a default entry).
QString MainForm::helpText(const QWidget* control) const { return helpTable().value(control).text; }

void MainForm::ShowHelp(QWidget* control) {
  const auto it = helpTable().constFind(control);
  // Controls without an entry leave the help box as it is.
  if (it == helpTable().constEnd()) return;
  Picture1->show();
  Picture1->raise();
  QString shown = it->text;
  // Every CR-LF pair becomes one newline for the label: Label5's own text, with two pairs, shows
  // one blank line.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  Label5->setText(shown);
  if (it->highlight > 0) {
    setTextColour(control, kHighlight);
    setPointSize(control, it->highlight);
  }
}

// Undoes whatever ShowHelp changed: the box is hidden, every highlighted label goes back to white,
// Label17 to its 12 points and the others to 9.
void MainForm::HoverReset() {
  Picture1->hide();
  for (QLabel* l : {Label6, Label7, Label16, Label8, Label9, Label10, Label12, Label13, Label14, Label17})
    setTextColour(l, kNormal);
  for (QLabel* l : {Label9, Label8, Label7, Label16, Label6, Label10, Label12, Label13, Label14}) setPointSize(l, 9);
  setPointSize(Label17, 12);
}

// ---------------------------------------------------------------------------
// Actions

void MainForm::Label8_Click() {
  Label14_Click();
  Label5->setText(QStringLiteral("メールを受信します。"));
  Label14_Click();
  // Receiving starts only after the mascot has been put away.
  ReceiveMail();
  // The counters are brought up to date after every check, also when the
  // check started the race or the rain.
  CountReceived();
}

void MainForm::CountReceived() {
  // A negative count shows as 0. Both files are opened again here, so the counters reflect the
  // files after the check.
  Text3->setText(QString::number(std::max(records::MailFile(records::kReceivedFile).count(), 0)));
  Text15->setText(QString::number(std::max(records::MailFile(records::kVipFile).count(), 0)));
}

void MainForm::Label9_Click() {
  Label14_Click();
  ::WriteForm().Show();
  ::WriteForm().setWidth(9700);
}

// The numbers are MailListKind values: 1 received, 2 sent, 6 VIP room.
void MainForm::Label7_Click() { OpenMailList(1); }
void MainForm::Label6_Click() { OpenMailList(2); }
void MainForm::Label17_Click() { OpenMailList(6); }

void MainForm::Label10_Click() {
  Label14_Click();
  ::FriendForm().Show();
}

void MainForm::Label16_Click() { ::TenpFoldForm().Show(); }

void MainForm::Label13_Click() {
  // Only one of the two labels is enabled at a time: the disabled one shows grey (setTextColour)
  // and its clicks are dropped in eventFilter.
  mascot::show();
  Label13->setEnabled(false);
  Label14->setEnabled(true);
}

void MainForm::Label14_Click() {
  mascot::away();
  Label13->setEnabled(true);
  Label14->setEnabled(false);
}

void MainForm::Label5_Click() {
  Label14_Click();
  // The help page path is resolved through paths::resolve and opened as a file URL.
  seams::openUrl(QUrl::fromLocalFile(paths::resolve(QStringLiteral("\\help\\index.htm"))).toString());
}

void MainForm::Command2_Click() {
  QList<dialup::Link> links;
  // When the links cannot be listed, nothing is hung up; otherwise every listed link is.
  if (!dialup::enumLinks(links)) return;
  for (const dialup::Link& l : links) dialup::hangUp(l);
}

void MainForm::Command6_Click() {
  Label14_Click();
  ::SetForm().Show();
}

void MainForm::Command9_Click() { StopSound(); }

void MainForm::Command10_Click() {
  // Any sound still playing is stopped before the test sound starts.
  StopSound();
  // The hidden checkboxes supply the play options.
  const int r = PlaySoundFile(paths::resolve(QStringLiteral("\\Sound\\Kouka.wav")), ChkSynchro->isChecked(),
                              ChkLoop->isChecked(), ChkOnMem->isChecked(), false);
  // Any error code is reported first; the device check below is only reached as well when the play
  // reports success.
  ShowPlaySoundError(r);
  // Without a sound device the play goes through silently; the test is the
  // one place where the user asks to hear it, so say why nothing sounds.
  if (r == kSoundPlayed && !sound::available())
    seams::MsgBox(QStringLiteral("サウンドデバイスが使用できないため、効果音を再生できません。"),
                  seams::vbOKOnly | seams::vbExclamation, QStringLiteral("エラー"));
}

void MainForm::Command1_Click() { race::RainStart(); }
void MainForm::Command4_Click() { race::RaceStart(); }
void MainForm::Command5_Click() { race::RaceStop(); }
void MainForm::InitData() { race::InitData(); }
void MainForm::DrawSnow() { race::DrawSnow(); }
void MainForm::Wait(std::int32_t ms) { race::Wait(ms); }
void MainForm::Timer_Timer() { race::FrameTick(); }

void MainForm::Text5_Change() {
  const double v = vb::Val(Text5->text());
  // A whole value below 1e15 is written without a decimal part (3 as 3); any other value, such as
  // 2.5 or a non-finite one, is written in 'g' form with up to 15 digits.
  const bool whole = std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15;
  settings::writeText(settings::key::MainText5Number,
                      whole ? QString::number(static_cast<long long>(v)) : QString::number(v, 'g', 15));
}

// Each second the clock text goes into the hidden Text2, where other modules can read it.
void MainForm::Timer2_Timer() { Text2->setText(seams::dateTimeText(seams::now())); }

void MainForm::TrayControl1_MouseEvent(int code) {
  // Code 0 (left button) only says to use the right button; code 1 opens the tray popup at the
  // cursor; every other code does nothing.
  if (code == 0) {
    seams::MsgBox(QStringLiteral("右クリックを使用して下さい。"), seams::vbOKOnly | seams::vbInformation);
  } else if (code == 1) {
    mnuPopup->popup(QCursor::pos());
  }
}

void MainForm::IntoTray() {
  TrayControl1->setIcon(windowIcon());
  // The tooltip shows the time the window went into the tray.
  TrayControl1->setToolTip(seams::now().toString(QStringLiteral("yyyy/MM/dd H:mm:ss")));
  if (QSystemTrayIcon::isSystemTrayAvailable()) TrayControl1->show();
  // Visibility is checked again after show, so the window is hidden only when an icon is really
  // there to bring it back.
  if (QSystemTrayIcon::isSystemTrayAvailable() && TrayControl1->isVisible()) {
    Hide();
  } else {
    // No tray to come back from: the window is only minimised.
    setWindowState(1);
  }
}

}  // namespace forms
