/*
 * Supplies the sink protocol list the renderer advertises. It is a single comma-separated constant
 * whose UPnP ProtocolInfo entries each have four colon-separated fields: protocol, network,
 * content format and additional info. The first two entries already take any content format over
 * http-get and xbmc-get. The audio entries after them name specific MIME types within that same
 * wildcard range.
 */
#include "upnp/upnp_render_scpd.h"

namespace upnp {

namespace {

// Everything the renderer accepts: any HTTP resource, then the audio types that controllers look
// for by name.
constexpr std::string_view kSinkProtocolInfo =
    "http-get:*:*:*,"
    "xbmc-get:*:*:*,"
    "http-get:*:audio/aac:*,"
    "http-get:*:audio/ape:*,"
    "http-get:*:audio/mkv:*,"
    "http-get:*:audio/mpegurl:*,"
    "http-get:*:audio/mpeg:*,"
    "http-get:*:audio/mpeg3:*,"
    "http-get:*:audio/mp3:*,"
    "http-get:*:audio/mp4:*,"
    "http-get:*:audio/basic:*,"
    "http-get:*:audio/midi:*,"
    "http-get:*:audio/ulaw:*,"
    "http-get:*:audio/ogg:*,"
    "http-get:*:audio/DVI4:*,"
    "http-get:*:audio/G722:*,"
    "http-get:*:audio/G723:*,"
    "http-get:*:audio/G726-16:*,"
    "http-get:*:audio/G726-24:*,"
    "http-get:*:audio/G726-32:*,"
    "http-get:*:audio/G726-40:*,"
    "http-get:*:audio/G728:*,"
    "http-get:*:audio/G729:*,"
    "http-get:*:audio/G729D:*,"
    "http-get:*:audio/G729E:*,"
    "http-get:*:audio/GSM:*,"
    "http-get:*:audio/GSM-EFR:*,"
    "http-get:*:audio/L8:*,"
    "http-get:*:audio/L16:*,"
    "http-get:*:audio/LPC:*,"
    "http-get:*:audio/MPA:*,"
    "http-get:*:audio/PCMA:*,"
    "http-get:*:audio/PCMU:*,"
    "http-get:*:audio/QCELP:*,"
    "http-get:*:audio/RED:*,"
    "http-get:*:audio/VDVI:*,"
    "http-get:*:audio/ac3:*,"
    "http-get:*:audio/vorbis:*,"
    "http-get:*:audio/speex:*,"
    "http-get:*:audio/flac:*,"
    "http-get:*:audio/wav:*,"
    "http-get:*:audio/x-flac:*,"
    "http-get:*:audio/x-aiff:*,"
    "http-get:*:audio/x-pn-realaudio:*,"
    "http-get:*:audio/x-realaudio:*,"
    "http-get:*:audio/x-wav:*,"
    "http-get:*:audio/x-matroska:*,"
    "http-get:*:audio/x-ms-wma:*,"
    "http-get:*:audio/x-mpegurl:*";

}  // namespace

// The view refers to a constant with static storage, so callers may keep it for the whole run
// without copying it.
std::string_view SinkProtocolInfo() {
  return kSinkProtocolInfo;
}

}  // namespace upnp
