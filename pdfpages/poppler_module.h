#pragma once

#include "pdf_page_reader.h"

// What the Poppler module exports, looked up by name once it is loaded:
// the document's pages, or null when Poppler cannot open it or the password
// does not unlock it. The caller owns the result.
#define CHOPMARK_POPPLER_OPEN_SYMBOL "chopmark_poppler_open_pages"
using ChopmarkPopplerOpen = chopmark::pdfpages::PdfPages* (*)(const QByteArray& pdf, const QByteArray& password);

// The module's file name; where it is installed is the build's business.
#define CHOPMARK_POPPLER_MODULE_FILE "libchopmark_poppler.so"
