/*
 * Loads a skin packaged as a Qt binary resource, parses its skin.json into named items, and
 * renders their art on demand through a pixmap cache. Load registers the file under a fresh
 * resource root and reads the description through that root. On any failure it unloads again, so
 * no partial state remains. Unload clears items and cache before unregistering the resource.
 * Render and GetBackBitmap read files through root_ and return null pixmaps once unloaded. A
 * single process-wide pointer, set by RegisterSkinManager, lets controls find items without
 * holding the manager.
 */
#include "ui/toolkit/skin_manager.h"

#include <algorithm>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QResource>
#include <QSvgRenderer>
#include <QWidget>

#include "base/trace.h"

namespace zemor_ui {
namespace {

// The destructor clears this when it still points at the dying manager, so FindSkinItem then
// returns null instead of reaching the destroyed instance.
SkinManager* g_skinManager = nullptr;
// Incremented on every Load that finds a file, so each registration gets its own root
// (/zemor_skin_1, /zemor_skin_2, ...) and a replaced skin's paths cannot collide with the next
// one's.
int g_mapRootCounter = 0;

// Expects [x, y, width, height]; an array of any other length leaves the item's rect unset.
std::optional<QRect> ReadRect(const QJsonValue& v) {
  const QJsonArray a = v.toArray();
  if (a.size() != 4) {
    return std::nullopt;
  }
  return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
}

QSize ReadSize(const QJsonValue& v) {
  const QJsonArray a = v.toArray();
  return a.size() == 2 ? QSize(a[0].toInt(), a[1].toInt()) : QSize();
}

// Missing fields keep the struct defaults. frames is kept at least 1, so 0 or a negative count
// becomes 1, and alpha is clamped to 0..255, so 300 becomes 255. Colour strings Qt cannot parse
// are dropped rather than stored as invalid colours.
SkinItem ReadItem(const QJsonObject& o) {
  SkinItem item;
  item.rect = ReadRect(o.value("rect"));
  const QJsonObject images = o.value("images").toObject();
  for (auto it = images.begin(); it != images.end(); ++it) {
    item.images[it.key()] = it.value().toString();
  }
  const QJsonObject colors = o.value("colors").toObject();
  for (auto it = colors.begin(); it != colors.end(); ++it) {
    const QColor c = QColor::fromString(it.value().toString());
    if (c.isValid()) {
      item.colors[it.key()] = c;
    }
  }
  item.fontSize = o.value("fontSize").toInt(0);
  item.frames = std::max(1, o.value("frames").toInt(1));
  item.imageSize = ReadSize(o.value("imageSize"));
  item.alpha = std::clamp(o.value("alpha").toInt(255), 0, 255);
  item.accessibleName = o.value("accessibleName").toString();
  return item;
}

}  // namespace

QColor SkinItem::Color(const QString& key, const QColor& fallback) const {
  auto it = colors.find(key);
  return it == colors.end() ? fallback : it->second;
}

SkinManager::SkinManager() = default;

SkinManager::~SkinManager() {
  Unload();
  if (g_skinManager == this) {
    g_skinManager = nullptr;
  }
}

bool SkinManager::Load(const QString& path, bool redraw) {
  // Unloading first means a failed Load leaves no skin at all, not the previous one.
  Unload();
  if (!QFileInfo::exists(path)) {
    return false;
  }
  const QString mapRoot = QStringLiteral("/zemor_skin_%1").arg(++g_mapRootCounter);
  QString error;
  // resourcePath_ and mapRoot_ are set only after registration succeeds, so Unload only
  // unregisters what was actually registered.
  if (!QResource::registerResource(path, mapRoot)) {
    error = QStringLiteral("not a skin resource file");
  } else {
    resourcePath_ = path;
    mapRoot_ = mapRoot;
    root_ = QStringLiteral(":%1/skin/").arg(mapRoot);
    QFile description(root_ + QStringLiteral("skin.json"));
    if (!description.open(QIODevice::ReadOnly)) {
      error = QStringLiteral("no skin.json");
    } else {
      Parse(description.readAll(), &error);
    }
  }
  // Any failure unloads again, which unregisters the resource and resets root_ and the other
  // fields Load had already set.
  if (!error.isEmpty()) {
    base::Trace(QStringLiteral("bool SkinManager::Load(){ damaged skin(%1): %2 }")
                    .arg(path, error)
                    .toStdString());
    Unload();
    return false;
  }
  // loaded_ becomes true only here, after the description parsed; Render refuses to draw until
  // then.
  loaded_ = true;
  if (redraw) {
    Redraw();
  }
  return true;
}

// Fails when the text is not a JSON object or has no items; an items value that is not an object
// counts as empty. Items are stored by name into items_, which Load has just emptied.
bool SkinManager::Parse(const QByteArray& json, QString* error) {
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
  if (!doc.isObject()) {
    *error = QStringLiteral("skin.json: ") + parseError.errorString();
    return false;
  }
  const QJsonObject root = doc.object();
  const QJsonObject items = root.value("items").toObject();
  if (items.isEmpty()) {
    *error = QStringLiteral("skin.json has no items");
    return false;
  }
  for (auto it = items.begin(); it != items.end(); ++it) {
    items_[it.key()] = ReadItem(it.value().toObject());
  }
  background_ = root.value("background").toString();
  for (const auto& f : root.value("fonts").toArray()) {
    fontFamilies_.append(f.toString());
  }
  return true;
}

// Resets everything Load fills but keeps the window-wide settings: the two alphas, the layered
// default and the back colour.
void SkinManager::Unload() {
  loaded_ = false;
  items_.clear();
  cache_.clear();
  background_.clear();
  backgroundSize_ = QSize();
  fontFamilies_.clear();
  root_.clear();
  if (!resourcePath_.isEmpty()) {
    // Pixmaps rendered from the resource were dropped with the cache above.
    QResource::unregisterResource(resourcePath_, mapRoot_);
    resourcePath_.clear();
    mapRoot_.clear();
  }
}

void SkinManager::Redraw() {
  // Without a QApplication there are no widgets to repaint. update() only schedules a paint, so
  // windows repaint later in the event loop.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    return;
  }
  for (QWidget* w : QApplication::topLevelWidgets()) {
    w->update();
  }
}

void SkinManager::SetAlpha(int alpha, bool redraw) {
  // Clamped, so -5 stores 0 and 300 stores 255; SetSkinAlpha below does the same.
  alpha_ = std::clamp(alpha, 0, 255);
  if (redraw) {
    Redraw();
  }
}

void SkinManager::SetSkinAlpha(int alpha, bool redraw) {
  skinAlpha_ = std::clamp(alpha, 0, 255);
  if (redraw) {
    Redraw();
  }
}

void SkinManager::SetLayered(bool layered, bool redraw) {
  layered_ = layered;
  if (redraw) {
    Redraw();
  }
}

void SkinManager::SetBackColor(uint32_t argb, bool redraw) {
  // fromRgba reads 0xAARRGGBB, so 0x80FF0000 is red at about half opacity.
  backColor_ = QColor::fromRgba(argb);
  if (redraw) {
    Redraw();
  }
}

const SkinItem* SkinManager::FindItem(const QString& name) const {
  // The returned pointer refers into items_ and is invalidated by the next Load or Unload.
  auto it = items_.find(name);
  return it == items_.end() ? nullptr : &it->second;
}

QPixmap SkinManager::GetBackBitmap() const {
  if (background_.isEmpty()) {
    return {};
  }
  // Windows draw it on every paint: read its natural size once.
  if (!backgroundSize_.isValid()) {
    // SVG is tried first for its declared size. Otherwise the file is read as a raster image. An
    // unreadable file gives an empty size, and Render then returns a null pixmap.
    QSvgRenderer svg(root_ + background_);
    backgroundSize_ = svg.isValid() ? svg.defaultSize() : QImage(root_ + background_).size();
  }
  // Uses the application's ratio rather than a particular screen's; 1.0 when there is no
  // QGuiApplication.
  const qreal dpr = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
  return Render(background_, backgroundSize_, dpr);
}

QFont SkinManager::Font(int pixelSize) const {
  QFont font;
  font.setFamilies(fontFamilies_.isEmpty() ? DefaultFontFamilies() : fontFamilies_);
  // A non-positive size falls back to 12, which covers an item's fontSize of 0.
  font.setPixelSize(pixelSize > 0 ? pixelSize : 12);
  return font;
}

QPixmap SkinManager::Render(const QString& file, QSize size, qreal dpr) const {
  if (!loaded_ || file.isEmpty() || size.isEmpty()) {
    return {};
  }
  // Each file, size and ratio has its own entry: red.svg at 30x40 and ratio 2 gives a key like
  // red.svg|30x40|2.
  const QString key =
      QStringLiteral("%1|%2x%3|%4").arg(file).arg(size.width()).arg(size.height()).arg(dpr);
  auto cached = cache_.constFind(key);
  if (cached != cache_.constEnd()) {
    return *cached;
  }
  // The logical size times the ratio, rounded: 30x40 at 2.0 becomes 60x80. Setting the ratio on
  // the pixmap below makes it draw back at 30x40.
  const QSize pixels = (QSizeF(size) * dpr).toSize();
  QImage image;
  const QString path = root_ + file;
  // SVG is drawn straight into a transparent image of the target pixels and stretched to fill it.
  // Other formats are loaded and scaled without keeping their aspect ratio.
  if (file.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
    QSvgRenderer svg(path);
    if (svg.isValid()) {
      image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter painter(&image);
      svg.render(&painter);
    }
  } else {
    image = QImage(path);
    if (!image.isNull() && image.size() != pixels) {
      image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
  }
  QPixmap pixmap;
  if (!image.isNull()) {
    pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(dpr);
  }
  // Failures are cached as null pixmaps too, so an unreadable file is not read again until Unload
  // clears the cache.
  cache_.insert(key, pixmap);
  return pixmap;
}

void RegisterSkinManager(SkinManager* manager) {
  // Replaces any earlier registration without touching the old manager; ownership stays with the
  // caller.
  g_skinManager = manager;
}

void UnRegisterSkinManager() {
  g_skinManager = nullptr;
}

SkinManager* GetSkinManager() {
  return g_skinManager;
}

const SkinItem* FindSkinItem(const QString& name) {
  // Null when no manager is registered or the name is unknown. A registered but unloaded manager
  // also yields null, since its items are empty.
  return g_skinManager != nullptr ? g_skinManager->FindItem(name) : nullptr;
}

QStringList DefaultFontFamilies() {
  return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
          QStringLiteral("Droid Sans Fallback"), QStringLiteral("sans-serif")};
}

}  // namespace zemor_ui
