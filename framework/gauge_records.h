// The records through which a gauge module declares itself to a panel host.
//
// The layout is the one the simulator's panel system reads from a loaded
// module: 32-bit fields, little-endian, packed on 4-byte boundaries (so a
// float64 may sit on a 4-byte boundary). References are pointers and host
// words are pointer-sized, which makes both 32 bits on the 32-bit Windows
// target; the 64-bit Linux build keeps the field order with wider words.
// Everything here is plain data: no constructors, no virtuals, no platform
// headers.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define GAUGE_CALL __stdcall
#else
#define GAUGE_CALL
#endif

#pragma pack(push, 4)

using HostWord = std::uintptr_t;  // set to 0 by the module, owned by the host

struct GaugeHeader;
struct ElementBase;
struct StringElement;
struct IconElement;
struct MouseArea;

// An element list: references to element records ending with a null one.
using ElementList = ElementBase* const*;

// ---- callback contracts --------------------------------------------------

using ModuleRoutine = void(GAUGE_CALL*)();
using GaugeRoutine = std::int32_t(GAUGE_CALL*)();
using GaugeWordRoutine = std::int32_t(GAUGE_CALL*)(std::uint32_t word);
// Called on every update after the element's variable slots are refreshed;
// writes the element's text and returns the number it shows.
using StringCallback = double(GAUGE_CALL*)(StringElement* element);
// Called on every update; returns the image to show (-1.0 none, k image k).
using IconCallback = double(GAUGE_CALL*)(IconElement* element);
// Called between updates for an event that the area's event_mask takes.
using MouseCallback = std::int32_t(GAUGE_CALL*)(void* host_ref, std::uint32_t event);
// Called with ServiceInstall once per installation and ServiceUpdate on
// every update, for gauges that declare one.
using ServiceCallback = void(GAUGE_CALL*)(GaugeHeader* header, std::int32_t service_id, std::uint32_t datum);

// ---- identifiers ----------------------------------------------------------

enum : std::int32_t { kLinkageId = 0x13 };
enum : std::int32_t { kHeaderVersion700 = 700, kHeaderVersion800 = 800 };
enum : std::uint32_t { kImportServiceTable = 0x0F, kImportUnused02 = 0x02 };

enum ElementKind : std::int32_t {
  kStaticImageKind = 0,
  kStringElementKind = 2,
  kIconElementKind = 4,
};

enum MouseEvent : std::uint32_t {
  MouseClick = 0x20000000u,
  MouseStepUp = 0x4000u,
  MouseStepDown = 0x2000u,
};

enum ServiceId : std::int32_t {
  ServiceInstall = 2,
  ServiceUpdate = 6,
};

enum MouseAreaKind : std::int32_t {
  kAreaEndOfList = 0,
  kAreaParent = 1,
  kAreaChild = 2,
  kAreaEndOfParent = 3,
  kAreaTooltip = 4,
};

// image_flags bits. This host honours only the first; the others are drawing
// options of the simulator's panel that the gauges set all the same.
enum : std::uint32_t {
  kImageBlackTransparent = 0x1,   // pure black pixels of the bitmap are left out
  kImageErase = 0x2,              // the element's area is erased before it is drawn
  kImageBright = 0x4,             // drawn at full brightness, not dimmed with the panel light
  kImageNoStaticBlending = 0x10,  // not blended into the panel's static background
};

// text_format: centred across and down, single line.
enum : std::uint32_t { kTextCentredSingleLine = 0x25 };

// ---- module records --------------------------------------------------------

// The fixed start of the exported Linkage record; the null-terminated gauge
// references follow it directly (see ModuleLinkage).
struct LinkageHead {
  std::int32_t linkage_id;      // kLinkageId
  ModuleRoutine module_init;    // called after loading
  ModuleRoutine module_deinit;  // called before unloading
  std::uint32_t flags;
  std::uint32_t status;
  std::uint32_t module_version;  // 0 or 0x900
};

template <std::size_t N>
struct ModuleLinkage {
  LinkageHead head;
  GaugeHeader* gauges[N + 1];  // N gauges, then a null reference
};

// One pair of the exported ImportTable; a pair with import_id 0 and a null
// table ends the sequence.
struct ImportPair {
  std::uint32_t import_id;
  const void* table;  // written by the host before any call into the module
};

struct GaugeHeader {
  std::int32_t header_version;  // 700 or 800
  const char* name;             // the name a panel asks for
  ElementList root_list;        // exactly one element: the face
  GaugeRoutine query;
  GaugeWordRoutine install;
  GaugeRoutine initialize;
  GaugeRoutine update;
  GaugeWordRoutine generate;
  GaugeRoutine draw;
  GaugeRoutine kill;
  HostWord host_word_11;
  std::int32_t default_width;  // pixels
  HostWord host_words_13_20[8];
  const MouseArea* mouse_list;
  ServiceCallback service_callback;  // or null
  std::uint32_t user_data;
  // The host defines how long a header is; it may use all of this.
  HostWord host_tail[40];
};

struct ElementBase {
  std::int32_t kind;         // ElementKind
  std::int32_t resource_id;  // bitmap of a static image, first image of an icon; -1 for text
  std::int32_t position_x;   // top-left corner on the face, face pixels
  std::int32_t position_y;
  HostWord host_words_5_8[4];
  GaugeHeader* gauge;  // owner; a shared element names the first gauge
  HostWord host_word_10;
  ElementList next_list;     // drawn after and above this element, or null
  const void* failure_list;  // always null
  std::uint32_t image_flags;
  std::uint32_t reserved_14_15[2];
};

struct StaticImage {
  ElementBase base;  // kind 0
  HostWord host_words[9];
};

struct ModuleVariable {
  std::int32_t token;  // 0: the slot is empty
  void* raw;           // host storage, set on refresh; never read by gauges
  HostWord host_word_3;
  double value;  // current value in the host's unit for the token
  HostWord host_words_6_7[2];
};

struct StringElement {
  ElementBase base;  // kind 2, resource_id -1
  ModuleVariable variables[3];
  HostWord host_words_37_46[10];
  char* text;  // the host's buffer, in place before the first callback
  HostWord host_word_48;
  std::int32_t box_width;  // face pixels; the box starts at the position
  std::int32_t box_height;
  HostWord host_words_51_52[2];
  std::uint32_t fore_colour;       // 0x00BBGGRR; a callback may change it
  std::uint32_t back_colour;       // 0x00BBGGRR
  std::uint32_t highlight_colour;  // 0x00BBGGRR
  HostWord host_words_56_62[7];
  char font_face[32];         // NUL-terminated family name, zero-filled
  std::int32_t font_weight;   // 400 normal .. 900 heaviest
  std::int32_t font_charset;  // 1
  std::uint32_t text_format;  // kTextCentredSingleLine
  std::int32_t max_length;    // characters the readout shows
  HostWord host_words_75_78[4];
  StringCallback callback;
};

// Header version 800 appends two words to every string element.
struct StringElement800 {
  StringElement element;
  std::uint32_t reserved_80_81[2];
};

struct IconElement {
  ElementBase base;  // kind 4; resource_id is image 0
  ModuleVariable variable;
  HostWord host_word_23;
  std::int32_t switch_kind;  // 3: the callback's result is the image index
  HostWord host_words_25_28[4];
  std::int32_t image_count;  // image k is bitmap resource_id + k
  HostWord host_words_30_33[4];
  IconCallback callback;
  std::uint32_t reserved_35;
};

struct MouseArea {
  std::int32_t area_kind;  // MouseAreaKind
  std::int32_t area_x;     // face pixels; a parent with a zero box is the whole face
  std::int32_t area_y;
  std::int32_t area_width;
  std::int32_t area_height;
  std::int32_t cursor;       // cursor code over a child; -1 none
  std::uint32_t help_id;     // parent: host help text, 0 none
  std::uint32_t event_mask;  // child: MouseEvent bits it takes
  std::uint32_t reserved_9;
  union {
    MouseCallback callback;  // child
    const char* tooltip;     // tooltip-text entry
  } handler;
  std::uint32_t reserved_11;
};

#pragma pack(pop)

// The real host reads these records field by field: on the 32-bit target every
// field sits where the host expects it, counted in 32-bit words from 1.
#if UINTPTR_MAX == 0xFFFFFFFFu
#define GAUGE_FIELD_AT(record, field, number) \
  static_assert(offsetof(record, field) == 4 * ((number)-1), #record "." #field)
#define GAUGE_RECORD_WORDS(record, words) static_assert(sizeof(record) == 4 * (words), #record " size")
GAUGE_FIELD_AT(LinkageHead, linkage_id, 1);
GAUGE_FIELD_AT(LinkageHead, module_init, 2);
GAUGE_FIELD_AT(LinkageHead, module_deinit, 3);
GAUGE_FIELD_AT(LinkageHead, flags, 4);
GAUGE_FIELD_AT(LinkageHead, status, 5);
GAUGE_FIELD_AT(LinkageHead, module_version, 6);
GAUGE_RECORD_WORDS(LinkageHead, 6);
GAUGE_FIELD_AT(ModuleLinkage<1>, gauges, 7);
GAUGE_RECORD_WORDS(ModuleLinkage<1>, 8);
GAUGE_FIELD_AT(ImportPair, import_id, 1);
GAUGE_FIELD_AT(ImportPair, table, 2);
GAUGE_RECORD_WORDS(ImportPair, 2);
GAUGE_FIELD_AT(GaugeHeader, header_version, 1);
GAUGE_FIELD_AT(GaugeHeader, name, 2);
GAUGE_FIELD_AT(GaugeHeader, root_list, 3);
GAUGE_FIELD_AT(GaugeHeader, query, 4);
GAUGE_FIELD_AT(GaugeHeader, install, 5);
GAUGE_FIELD_AT(GaugeHeader, initialize, 6);
GAUGE_FIELD_AT(GaugeHeader, update, 7);
GAUGE_FIELD_AT(GaugeHeader, generate, 8);
GAUGE_FIELD_AT(GaugeHeader, draw, 9);
GAUGE_FIELD_AT(GaugeHeader, kill, 10);
GAUGE_FIELD_AT(GaugeHeader, host_word_11, 11);
GAUGE_FIELD_AT(GaugeHeader, default_width, 12);
GAUGE_FIELD_AT(GaugeHeader, host_words_13_20, 13);
GAUGE_FIELD_AT(GaugeHeader, mouse_list, 21);
GAUGE_FIELD_AT(GaugeHeader, service_callback, 22);
GAUGE_FIELD_AT(GaugeHeader, user_data, 23);
GAUGE_FIELD_AT(GaugeHeader, host_tail, 24);
GAUGE_FIELD_AT(ElementBase, kind, 1);
GAUGE_FIELD_AT(ElementBase, resource_id, 2);
GAUGE_FIELD_AT(ElementBase, position_x, 3);
GAUGE_FIELD_AT(ElementBase, position_y, 4);
GAUGE_FIELD_AT(ElementBase, host_words_5_8, 5);
GAUGE_FIELD_AT(ElementBase, gauge, 9);
GAUGE_FIELD_AT(ElementBase, host_word_10, 10);
GAUGE_FIELD_AT(ElementBase, next_list, 11);
GAUGE_FIELD_AT(ElementBase, failure_list, 12);
GAUGE_FIELD_AT(ElementBase, image_flags, 13);
GAUGE_FIELD_AT(ElementBase, reserved_14_15, 14);
GAUGE_RECORD_WORDS(ElementBase, 15);
GAUGE_FIELD_AT(StaticImage, host_words, 16);
GAUGE_RECORD_WORDS(StaticImage, 24);
GAUGE_FIELD_AT(ModuleVariable, token, 1);
GAUGE_FIELD_AT(ModuleVariable, raw, 2);
GAUGE_FIELD_AT(ModuleVariable, host_word_3, 3);
GAUGE_FIELD_AT(ModuleVariable, value, 4);  // a float64 on a 4-byte boundary
GAUGE_FIELD_AT(ModuleVariable, host_words_6_7, 6);
GAUGE_RECORD_WORDS(ModuleVariable, 7);
GAUGE_FIELD_AT(StringElement, variables, 16);
GAUGE_FIELD_AT(StringElement, variables[1], 23);
GAUGE_FIELD_AT(StringElement, variables[2], 30);
GAUGE_FIELD_AT(StringElement, host_words_37_46, 37);
GAUGE_FIELD_AT(StringElement, text, 47);
GAUGE_FIELD_AT(StringElement, host_word_48, 48);
GAUGE_FIELD_AT(StringElement, box_width, 49);
GAUGE_FIELD_AT(StringElement, box_height, 50);
GAUGE_FIELD_AT(StringElement, host_words_51_52, 51);
GAUGE_FIELD_AT(StringElement, fore_colour, 53);
GAUGE_FIELD_AT(StringElement, back_colour, 54);
GAUGE_FIELD_AT(StringElement, highlight_colour, 55);
GAUGE_FIELD_AT(StringElement, host_words_56_62, 56);
GAUGE_FIELD_AT(StringElement, font_face, 63);
GAUGE_FIELD_AT(StringElement, font_weight, 71);
GAUGE_FIELD_AT(StringElement, font_charset, 72);
GAUGE_FIELD_AT(StringElement, text_format, 73);
GAUGE_FIELD_AT(StringElement, max_length, 74);
GAUGE_FIELD_AT(StringElement, host_words_75_78, 75);
GAUGE_FIELD_AT(StringElement, callback, 79);
GAUGE_RECORD_WORDS(StringElement, 79);
GAUGE_FIELD_AT(StringElement800, reserved_80_81, 80);
GAUGE_RECORD_WORDS(StringElement800, 81);
GAUGE_FIELD_AT(IconElement, variable, 16);
GAUGE_FIELD_AT(IconElement, host_word_23, 23);
GAUGE_FIELD_AT(IconElement, switch_kind, 24);
GAUGE_FIELD_AT(IconElement, host_words_25_28, 25);
GAUGE_FIELD_AT(IconElement, image_count, 29);
GAUGE_FIELD_AT(IconElement, host_words_30_33, 30);
GAUGE_FIELD_AT(IconElement, callback, 34);
GAUGE_FIELD_AT(IconElement, reserved_35, 35);
GAUGE_RECORD_WORDS(IconElement, 35);
GAUGE_FIELD_AT(MouseArea, area_kind, 1);
GAUGE_FIELD_AT(MouseArea, area_x, 2);
GAUGE_FIELD_AT(MouseArea, area_y, 3);
GAUGE_FIELD_AT(MouseArea, area_width, 4);
GAUGE_FIELD_AT(MouseArea, area_height, 5);
GAUGE_FIELD_AT(MouseArea, cursor, 6);
GAUGE_FIELD_AT(MouseArea, help_id, 7);
GAUGE_FIELD_AT(MouseArea, event_mask, 8);
GAUGE_FIELD_AT(MouseArea, reserved_9, 9);
GAUGE_FIELD_AT(MouseArea, handler, 10);
GAUGE_FIELD_AT(MouseArea, reserved_11, 11);
GAUGE_RECORD_WORDS(MouseArea, 11);
#undef GAUGE_RECORD_WORDS
#undef GAUGE_FIELD_AT
#endif
