#pragma once

#include "design_options.h"
#include "eseal_options.h"
#include "extract_options.h"
#include "ofd_draw_options.h"
#include "seal_export.h"
#include "sign_options.h"
#include "stamp_options.h"

#include <optional>
#include <string>
#include <vector>

namespace chopmark::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1; // a text was rejected or a file not written
inline constexpr int kExitUsage = 2; // the command line itself was wrong; nothing was done

enum class Action {
    Render,
    Layout,
    Fonts,
    Help,
    Version,
    SaveDesign,
    Check,
    Stamp,
    Verify,
    MakeEseal,
    ShowEseal,
    RenderOfd,
    OfdToPdf,
    Extract
};

// What the numeric options take, as the help text states it.
struct NumberRange {
    double lowest;
    double highest;
};
inline constexpr NumberRange kScaleRange { render::kMinSealScale, render::kMaxSealScale };
inline constexpr NumberRange kDpiRange { 10, 9600 };
inline constexpr NumberRange kOfdDpiRange { 1, 2400 }; // --dpi with --render
inline constexpr NumberRange kDiameterRange { 1, 1000 }; // mm
inline constexpr NumberRange kScanDpiRange { 10, 9600 }; // --scan-dpi
inline constexpr NumberRange kExtractSideRange { 5, 300 }; // mm, what a design takes

struct CommandLine {
    Action action = Action::Render;
    std::vector<std::string> texts; // UTF-8, in the order given
    std::vector<std::string> listFiles; // --list, in the order given; their names come before the texts
    std::optional<std::string> output; // -o
    std::optional<render::SealFileFormat> format;
    render::SealExportOptions exportOptions; // for a design only its dpi counts
    DesignOptions design; // active() when a preset or design file is drawn instead of the classic seal
    StampOptions stamp; // for Action::Stamp: the document and where the seal goes on it
    SignOptions sign; // for Action::Stamp: the key that signs the stamped document, and how
    std::string verify; // for Action::Verify: the signed document to check
    EsealOptions
        eseal; // Action::MakeEseal and Action::ShowEseal; with Action::Stamp the seal that signs an OFD document
    OfdDrawOptions ofdDraw; // Action::RenderOfd and Action::OfdToPdf
    ExtractOptions extract; // Action::Extract
};

struct ParsedCommandLine {
    CommandLine command;
    std::string error; // one line, without the program's name; empty when the line was understood
};

// Reads the arguments after the program's name. Without --scale a seal has
// the print size: its ring --diameter mm across (42 by default) at --dpi
// (300 by default). --scale counts file pixels per pixel of the window's seal
// and alone keeps the on-screen printed size (dpi 96 times the scale).
// Every number is checked against its range here, and so is the scale that
// follows from them. --help and --version win over everything after them.
// With --preset or --design a seal design is drawn instead, at its own size
// (--size, in mm) and --dpi; the classic seal's size options are refused.
// With --stamp one seal (a design, or the classic 姓名章 of the one name
// given) is put on a PDF document written to -o; the page list and the
// position (--at, or --at-text with --occurrence and --offset) are checked
// here, their fit with the document when it is open. --plan names several
// seals and their places in a file instead of any seal option, name or
// place. Several --stamp make -o a folder. --vary takes --seed as its seed,
// also for the 姓名章 and a plan. The 姓名章 preset with --scale or
// --diameter is the window's seal, drawn as without --preset.
// --sign, --sign-key or --pkcs11 (exactly one) signs the stamped document
// with a key from a PKCS#12 file, a PEM file or a token; the options that
// shape the signature are refused without one. --verify checks a signed one.
// The document's format (PDF or OFD) is told by its content once it is
// read; --eseal with a key signs an OFD document with an electronic seal,
// whose own picture is the seal, so it takes no design, plan or name.
// --make-eseal makes the electronic seal of a design (or of the one name
// given) with --maker and --owner; --show-eseal shows one, -o writing out
// its picture. --render draws pages of an OFD document (--page, all by
// default) as PNG pictures at --dpi (150 by default, 1 to 2400), -o naming
// them with %p for the page's number; --to-pdf writes the document as a PDF
// to -o. Both take no other option. --extract takes a seal off a scan or
// photo (--page of a PDF or TIFF) into -o, a PNG, SVG, PDF or .seal.json by
// its name's ending; its size from --diameter or --size (5 to 300 mm), else
// the scan's resolution (--scan-dpi, else the file's own); its ink by
// --colour (red, blue or auto).
[[nodiscard]] ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

[[nodiscard]] std::string usageText();
[[nodiscard]] std::string versionText();

} // namespace chopmark::cli
