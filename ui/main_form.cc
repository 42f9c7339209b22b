/*
 * Builds and runs the program's window. The constructor makes the logic first, then adds every
 * skinned control and chains the tab order. Control clicks go to logic_, or to guide_ for the help
 * controls, and the two call back through the MainFormView and GuideView overrides below to change
 * the controls. ProcessMessage takes over the close and show-window messages, so closing hides the
 * window and only the quit sequence ends the program.
 */
#include "ui/main_form.h"

#include <QCoreApplication>
#include <QPainter>

#include "base/autorun.h"
#include "base/settings.h"
#include "base/trace.h"
#include "dlna_playback_control/dlna_player.h"
#include "dlna_playback_control/dlna_player_manager.h"
#include "ui/dlna_tray_icon_delegate.h"
#include "ui/simple_message_box.h"
#include "ui/toolkit/button.h"
#include "ui/toolkit/check_box.h"
#include "ui/toolkit/container.h"
#include "ui/toolkit/digital_time.h"
#include "ui/toolkit/horizontal_scroll_label.h"
#include "ui/toolkit/image.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/skin_manager.h"
#include "ui/toolkit/track_bar.h"
#include "ui/volume_indicator.h"
#include "ui/volume_view.h"

namespace ui {
namespace {

// Three guide lines separated by \r\n, shown in guideLabel_ and decoded as UTF-8 there.
constexpr char kGuideText[] =
    "注：确保手机和电脑在同一wifi环境下\r\n"
    "1、手机Zemor进入歌词写真，在左上角查找投放图标\r\n"
    "2、点击投放图标并选中需要投放的设备";

// Returns an unparented control; AddControl on a window or container gives it a parent later.
template <class T>
T* Make(const char* name) {
  T* control = new T();
  control->SetName(QString::fromLatin1(name));
  return control;
}

// Decodes the std::string as UTF-8.
QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

MainForm* MainForm::GetInstance() {
  // Created on first call, over the process-wide player manager and player.
  return base::LazySingleton<MainForm>::Get();
}

MainForm::MainForm()
    : MainForm(dlna::DLNAPlayerManager::GetInstance(), dlna::DLNAPlayer::GetInstance()) {}

// logic_ is declared first and built in the initializer list, so the lambdas and logic_->volume()
// in BuildControls can use it. It gets `this` as its view before any control exists.
MainForm::MainForm(dlna::DLNAPlayerCommands* manager,
                   dlna::DLNAPlayer* player,
                   base::TimeDelta disconnectDelay)
    : logic_(std::make_unique<MainFormLogic>(manager, player, this, disconnectDelay)) {
  BuildControls();
  SetTabOrder();
}

MainForm::~MainForm() = default;

void MainForm::BuildControls() {
  SetName(QStringLiteral("DLNAForm"));
  SetLayered(true);

  background_ = Make<zemor_ui::Image>("DLNAFormBackground");
  background_->SetType(zemor_ui::Image::kStretch);
  background_->SetTransparent(true);
  AddControl(background_);

  logo_ = Make<zemor_ui::Image>("DLNAFormZemorLogo");
  AddControl(logo_);

  phonePic_ = Make<zemor_ui::Image>("DLNAFormPhonePic");
  phonePic_->SetVisible(true);
  AddControl(phonePic_);

  solidLine_ = Make<zemor_ui::Image>("DLNAFormSolidLine");
  solidLine_->SetVisible(true);
  solidLine_->SetColor(0xffebebeb);
  AddControl(solidLine_);

  songStatus_ = Make<zemor_ui::HorizontalScrollLabel>("DLNAFormSongStatus");
  songStatus_->SetAutoElide(false);
  songStatus_->SetEnableAutoChangeColor(true);
  songStatus_->SetTransparent(true);
  songStatus_->SetText(QString());
  songStatus_->FitToText();

  playPause_ = Make<zemor_ui::CheckBox>("DLNAFormPlayPause");
  playPause_->SetAutoSwitchState(false);
  // With auto-switch off, the box state follows the player through SetPlayChecked, ShowPlaying and
  // ResetDisplay rather than the click.
  playPause_->SetOnClick([this](zemor_ui::Control*) { logic_->OnPlayPauseClicked(); });

  progressBar_ = Make<zemor_ui::TrackBar>("DLNAFormProgressBar");
  progressBar_->SetRange(0, MainFormLogic::kProgressMax);
  progressBar_->ShowThumb(true);
  // Stays disabled until ShowPlaying enables it; ResetDisplay disables it again.
  progressBar_->SetEnabled(false);
  progressBar_->EnableCache(true);
  progressBar_->SetCachePos(0);
  progressBar_->SetMouseDownNotify([this](zemor_ui::TrackBar*) { logic_->OnProgressMouseDown(); });
  progressBar_->SetMouseUpNotify([this](zemor_ui::TrackBar* bar) {
    // The release hands logic the final thumb position and the bar's maximum, so it can scale it
    // against kProgressMax.
    logic_->OnProgressMouseUp(bar->GetTrackBarPos(), bar->GetRange().max);
  });
  // The keyboard moves the thumb without a press: that seeks at once.
  progressBar_->SetPosChangeNotify([this](zemor_ui::TrackBar* bar) {
    logic_->OnProgressMoved(bar->GetTrackBarPos(), bar->GetRange().max);
  });

  timeStatus_ = Make<zemor_ui::DigitalTime>("DLNAFormTimeStatus");
  timeStatus_->SetAlignment(0);
  timeStatus_->EnableReverseOnMouseDown(false);
  timeStatus_->SetTransparent(true);
  timeStatus_->SetTotalDigitalTime(0);
  timeStatus_->SetDigitalTime(0);
  // The accessible name is refreshed after every time change, so screen readers hear the displayed
  // text.
  timeStatus_->SetAccessibleName(timeStatus_->DisplayText());

  disconnect_ = Make<zemor_ui::Button>("DLNAFormDisconnect");
  disconnect_->SetText(QStringLiteral("断开连接"));
  disconnect_->SetOnClick([this](zemor_ui::Control*) { logic_->OnDisconnectClicked(); });
  // Shown only while something plays, through ShowPlaying or SetDisconnectButtonVisible.
  disconnect_->SetVisible(false);

  senderId_ = Make<zemor_ui::Label>("DLNAFormSenderId");
  senderId_->SetText(QStringLiteral("当前无连接"));
  senderId_->SetTextSize(12);
  senderId_->FitToText();
  senderId_->SetTransparent(true);
  senderId_->SetTextColor(0xff888888);
  senderId_->SetVisible(true);

  volumeIndicator_ = Make<VolumeIndicator>("DLNAFormVolumeIndicator");
  volumeIndicator_->SetOnClick([this](zemor_ui::Control*) { logic_->OnVolumeIndicatorClicked(); });

  volume_.view()->SetName(QStringLiteral("DLNAFormVolume"));
  // Starts from the logic's volume. SetVolume runs no callback, so this does not echo back to
  // logic.
  volume_.SetVolume(logic_->volume());
  volume_.SetChangeCallback(
      [this](DLNAVolumeControl* control) { logic_->OnVolumeControlChanged(control->volume()); });

  close_ = Make<zemor_ui::Button>("DLNAFormClose");
  // The close button quits the program, unlike kMessageClose, which only hides the window.
  close_->SetOnClick([this](zemor_ui::Control*) { RunQuitSequence(); });

  miniSize_ = Make<zemor_ui::Button>("DLNAFormMiniSize");
  miniSize_->SetOnClick([this](zemor_ui::Control*) { HideWindow(); });
  miniSize_->SetVisible(true);

  autoRun_ = Make<zemor_ui::CheckBox>("DlnaAutoRun");
  autoRun_->SetFocusOnClick(false);
  // Reads the current autorun state once; only SaveSettings writes the box back.
  autoRun_->SetState(base::IsAutorunEnabled() ? zemor_ui::CheckBox::kChecked
                                              : zemor_ui::CheckBox::kUnchecked);
  autoRun_->SetText(QStringLiteral("开机自启动"));
  autoRun_->SetTextColor(0xffaaaaaa);

  helpLabel_ = Make<zemor_ui::Label>("DLNAHelpLabel");
  helpLabel_->SetText(QStringLiteral("使用帮助"));
  helpLabel_->SetTextAlignment(zemor_ui::Label::kAlignRight);
  helpLabel_->SetTextColor(0xff555555);
  helpLabel_->SetClickHandler([this](zemor_ui::Control*) { guide_.OnHelpLabelClicked(); });

  switchBox_ = Make<zemor_ui::CheckBox>("DLNASwitchCheckBox");
  switchBox_->SetState(zemor_ui::CheckBox::kUnchecked);
  switchBox_->SetOnClick([this](zemor_ui::Control*) {
    // Reads the state after the click, by which time the box has already toggled itself.
    guide_.OnSwitchClicked(switchBox_->GetState() == zemor_ui::CheckBox::kChecked);
  });

  guideContainer_ = Make<zemor_ui::Container>("DLNAGuideContianer");
  guidePic_ = Make<zemor_ui::Image>("DLNAGuidePic");
  guideContainer_->AddControl(guidePic_);
  guideLabel_ = Make<zemor_ui::Label>("DLNAGuideLabel");
  guideLabel_->SetMultiLine(true);
  guideLabel_->SetLineSpacing(7);
  guideLabel_->SetTextColor(0xffa6a6a6);
  guideLabel_->SetText(QString::fromUtf8(kGuideText));
  guideContainer_->AddControl(guideLabel_);
  AddControl(guideContainer_);

  // These controls are added only now, after the background, images and guide container.
  for (zemor_ui::Control* control : std::initializer_list<zemor_ui::Control*>{
           close_, miniSize_, songStatus_, playPause_, timeStatus_, progressBar_, disconnect_,
           senderId_, volume_.view(), volumeIndicator_, helpLabel_, switchBox_, autoRun_}) {
    AddControl(control);
  }
}

void MainForm::SetTabOrder() {
  // The window itself holds the focus until the keyboard moves it (no control shows a focus
  // frame before that); Tab then goes to playback, volume, the settings and the window's own
  // buttons, in that order.
  setFocusPolicy(Qt::StrongFocus);
  // Starting focus on the window itself means no control shows a focus frame until Tab is pressed.
  setFocus(Qt::OtherFocusReason);
  QWidget* const order[] = {this,           playPause_, progressBar_, disconnect_, volumeIndicator_,
                            volume_.view(), autoRun_,   switchBox_,   miniSize_,   close_};
  // Links each entry to the next: 10 widgets give 9 pairs, from the window to playPause_ and on to
  // close_.
  for (size_t i = 1; i < std::size(order); ++i) {
    QWidget::setTabOrder(order[i - 1], order[i]);
  }
}

void MainForm::EnsureTrayIcon() {
  // Only one tray icon is ever made.
  if (trayIcon_) {
    return;
  }
  trayIcon_ =
      MakeTrayIcon(GetText(), {[this] { ShowAndActivate(); }, [this] { RunQuitSequence(); }});
}

void MainForm::ShowAndActivate() {
  SetVisible(true);
  BringToFront();
}

bool MainForm::ProcessMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == zemor_ui::kMessageClose) {
    // Handled here and not passed on, so the base Form never closes the window.
    logic_->OnCloseRequested();
    return true;
  }
  if (message == kShowWindowMessage) {
    // A second start may find the window hidden with no tray icon yet, so the icon is made before
    // showing.
    EnsureTrayIcon();
    ShowAndActivate();
    return true;
  }
  return zemor_ui::Form::ProcessMessage(message, wParam, lParam);
}

void MainForm::RunQuitSequence() {
  logic_->RunQuitSequence();
}

void MainForm::ShowSong(const std::string& title) {
  songStatus_->SetText(Q(title));
  songStatus_->RunScroll(1);
  // What the label now shows, for the user's bug reports and the end-to-end tests.
  base::TraceF("void MainForm::ShowSong(){ text(%s) }", songStatus_->GetText().toStdString());
}

void MainForm::SetTotalTime(int64_t seconds) {
  timeStatus_->SetTotalDigitalTime(seconds);
  timeStatus_->SetAccessibleName(timeStatus_->DisplayText());
}

void MainForm::SetTime(int64_t seconds) {
  timeStatus_->SetDigitalTime(seconds);
  timeStatus_->SetAccessibleName(timeStatus_->DisplayText());
}

void MainForm::SetThumb(int pos) {
  // NoNotify keeps player updates from reaching SetPosChangeNotify, which would turn each one into
  // a seek.
  progressBar_->SetTrackBarPosNoNotify(pos);
}

void MainForm::SetCachePos(int pos) {
  progressBar_->SetCachePos(pos);
}

void MainForm::SetSenderLine(const std::string& text) {
  senderId_->SetText(Q(text));
  base::TraceF("void MainForm::SetSenderLine(){ text(%s) }", senderId_->GetText().toStdString());
}

void MainForm::ShowPlaying() {
  const bool wasVisible = isVisible();
  SetVisible(true);
  // Only a hidden window is raised, so updates while it is already shown do not pull it to the
  // front again.
  if (!wasVisible) {
    BringToFront();
  }
  progressBar_->SetEnabled(true);
  songStatus_->RunScroll(1);
  disconnect_->SetVisible(true);
  playPause_->SetState(zemor_ui::CheckBox::kChecked);
  // Hides the help controls and folds the guide; the user's saved showHelp choice is left
  // unchanged.
  guide_.ShowHelpControls(false);
}

void MainForm::SetPlayChecked(bool checked) {
  playPause_->SetState(checked ? zemor_ui::CheckBox::kChecked : zemor_ui::CheckBox::kUnchecked);
}

void MainForm::ResetDisplay() {
  playPause_->SetState(zemor_ui::CheckBox::kUnchecked);
  timeStatus_->SetDigitalTime(0);
  // Called after SetDigitalTime(0), so the accessible name it sets reflects both zeroed times.
  SetTotalTime(0);
  songStatus_->RunScroll(0);
  songStatus_->SetText(QString());
  progressBar_->SetEnabled(false);
}

void MainForm::SetDisconnectButtonVisible(bool visible) {
  disconnect_->SetVisible(visible);
}

void MainForm::SetVolume(int volume) {
  volume_.SetVolume(volume);
}

void MainForm::ShowMute(bool muted) {
  volumeIndicator_->SetMute(muted);
  // The stored volume is kept, so unmuting restores the bar to min(volume, 100).
  volume_.ShowMuted(muted);
}

void MainForm::ShowMessage(const std::string& title,
                           const std::string& text,
                           const std::string& button) {
  SimpleMessageBox box;
  // Blocks in a modal loop until the box is dismissed; DoModal takes the text before the title.
  box.DoModal(this, Q(text), Q(title), Q(button));
}

void MainForm::HideWindow() {
  SetVisible(false);
}

void MainForm::SaveSettings() {
  // Saves the user's own guide choice, which a song folding the guide does not change.
  base::WriteShowHelp(guide_.showHelp() ? 1 : 0);
  base::SetAutorun(autoRun_->GetState() == zemor_ui::CheckBox::kChecked);
}

void MainForm::Quit() {
  HideWindow();
  // quit() only asks the event loop to end; the window is hidden first so it disappears at once.
  QCoreApplication::quit();
}

void MainForm::CreateParams(zemor_ui::WindowParams& params) {
  zemor_ui::Form::CreateParams(params);
  zemor_ui::SkinManager* skin = zemor_ui::GetSkinManager();
  const zemor_ui::SkinItem* icon = zemor_ui::FindSkinItem(QStringLiteral("AppIcon"));
  // Every piece must be present; if any is missing or the render fails, the base Form's icon is
  // kept.
  if (skin != nullptr && icon != nullptr && icon->rect &&
      icon->images.count(QStringLiteral("normal"))) {
    const QPixmap pixmap = skin->Render(icon->images.at(QStringLiteral("normal")),
                                        icon->rect->size(), devicePixelRatioF());
    if (!pixmap.isNull()) {
      params.icon = QIcon(pixmap);
    }
  }
}

void MainForm::OnCreate() {
  // A missing or non-zero "ShowHelp" unfolds the guide.
  guide_.Init(base::ReadShowHelp() != 0);
}

void MainForm::DrawBackground(QPainter& painter) {
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // White first, so transparent parts of the skin art show white on the layered window.
  painter.fillRect(rect(), QColor::fromRgba(0xffffffff));
  if (zemor_ui::SkinManager* skin = zemor_ui::GetSkinManager()) {
    const QPixmap back = skin->GetBackBitmap();
    if (!back.isNull()) {
      painter.drawPixmap(0, 0, back);
    }
  }
  // A thin frame along the window's edge, wherever the guide leaves the bottom.
  if (const QColor border = SkinColor(QStringLiteral("border"), QColor()); border.isValid()) {
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1-pixel pen on the outermost pixels, so the whole line
    // stays inside rect().
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }
  painter.restore();
}

void MainForm::CollapseGuide() {
  // Restore() runs only while the guide is still visible.
  if (guideContainer_->IsVisible()) {
    Restore();
  }
  guideContainer_->SetVisible(false);
  // The edge moves on every call; MainFormGuide's collapsed_ decides when this is called.
  MoveBottomEdge(-MainFormGuide::kGuideHeight);
}

void MainForm::ExpandGuide() {
  guideContainer_->SetVisible(true);
  MoveBottomEdge(MainFormGuide::kGuideHeight);
}

void MainForm::MoveBottomEdge(int dy) {
  zemor_ui::CRect r = GetPos();
  // For example, dy = -260 moves a bottom of 520 up to 260.
  r.bottom += dy;
  SetPos(r);
}

void MainForm::SetSwitchChecked(bool checked) {
  switchBox_->SetState(checked ? zemor_ui::CheckBox::kChecked : zemor_ui::CheckBox::kUnchecked);
}

void MainForm::SetHelpControlsVisible(bool visible) {
  helpLabel_->SetVisible(visible);
  switchBox_->SetVisible(visible);
}

}  // namespace ui
