#ifndef UI_TOOLKIT_SKIN_MANAGER_H_
#define UI_TOOLKIT_SKIN_MANAGER_H_

#include <cstdint>
#include <map>
#include <optional>

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

namespace zemor_ui {

// One named entry of the skin: what a control of the same name looks like and where it sits.
// Geometry is in device-independent pixels, relative to the parent control (for a window: its
// size only). Images are files inside the skin, per state ("normal", "hover", "pressed",
// "disabled", "checked", "checkedHover", "checkedPressed", "track", "fill", "cache", "thumb").
struct SkinItem {
  std::optional<QRect> rect;
  std::map<QString, QString> images;
  std::map<QString, QColor> colors;  // "text", "hover", "disabled", "back"
  int fontSize = 0;                  // Pixel size; 0 = the control's default.
  int frames = 1;                    // Images are strips of this many equal frames side by side.
  QSize imageSize;  // Art smaller than the control (a check box's box); empty = fill.
  int alpha = 255;  // Opacity of the item's art.
  QString accessibleName;

  QColor Color(const QString& key, const QColor& fallback) const;
};

// The loaded skin: a Qt binary resource file (built with rcc -binary) holding "skin.json" and
// its art (SVG, rendered at the screen's pixel ratio, or PNG). Main thread only. The program
// owns one instance and publishes it with RegisterSkinManager(); controls look their items up
// through GetSkinManager(). Without a registered, loaded skin every control draws as a plain
// Qt widget.
class SkinManager {
 public:
  SkinManager();
  ~SkinManager();
  SkinManager(const SkinManager&) = delete;
  SkinManager& operator=(const SkinManager&) = delete;

  // Loads the skin file at `path`. A missing file returns false quietly; a damaged one (not a
  // resource file, no readable description) returns false and reports one line on standard
  // error. `redraw` repaints the open windows. A second Load replaces the first skin.
  bool Load(const QString& path, bool redraw);
  bool IsLoaded() const { return loaded_; }

  // Window-wide look. Colours are 0xAARRGGBB; alphas 0..255. `redraw` repaints open windows.
  // Alpha: opacity of a disabled control's art when the skin has no "disabled" image.
  // SkinAlpha: opacity applied to a layered window's own back colour (its item's "back").
  // Layered: the default for windows that do not choose (translucent, frameless).
  void SetAlpha(int alpha, bool redraw);
  void SetSkinAlpha(int alpha, bool redraw);
  void SetLayered(bool layered, bool redraw);
  void SetBackColor(uint32_t argb, bool redraw);
  int Alpha() const { return alpha_; }
  int SkinAlpha() const { return skinAlpha_; }
  bool Layered() const { return layered_; }
  QColor BackColor() const { return backColor_; }

  // The item named `name`, or null.
  const SkinItem* FindItem(const QString& name) const;

  // The skin's window background art at its own size, or a null pixmap.
  QPixmap GetBackBitmap() const;

  // The font of the skin's families (with CJK fallbacks) at `pixelSize`.
  QFont Font(int pixelSize) const;

  // Renders the skin file `file` (as named by an item) at `size` device-independent pixels for a
  // device pixel ratio `dpr`; cached. Null when the file is missing or unreadable.
  QPixmap Render(const QString& file, QSize size, qreal dpr) const;

 private:
  bool Parse(const QByteArray& json, QString* error);
  void Unload();
  static void Redraw();

  bool loaded_ = false;
  QString resourcePath_;  // The registered file, empty when none.
  QString mapRoot_;
  QString root_;  // ":/<mapRoot>/skin/"
  std::map<QString, SkinItem> items_;
  QString background_;
  mutable QSize backgroundSize_;  // Invalid until first asked for.
  QStringList fontFamilies_;
  int alpha_ = 127;
  int skinAlpha_ = 255;
  bool layered_ = false;
  QColor backColor_ = QColor(0xff, 0xff, 0xff);
  mutable QHash<QString, QPixmap> cache_;
};

// The process's skin manager. The registrant keeps ownership and unregisters it before
// destroying it. Main thread only.
void RegisterSkinManager(SkinManager* manager);
void UnRegisterSkinManager();
SkinManager* GetSkinManager();

// The skin item named `name` of the registered skin, or null.
const SkinItem* FindSkinItem(const QString& name);

// Font families used when no skin names its own: CJK-capable first, then the generic family.
QStringList DefaultFontFamilies();

}  // namespace zemor_ui

#endif  // UI_TOOLKIT_SKIN_MANAGER_H_
