// poppler-glib is loaded by the first PDF document, not at start: a program of its own, since a
// program that links poppler (the gui test does, to read its exports back) has it mapped from the
// start. Its header gives only the types of the functions called through the loaded table; no
// window is needed.
#include "mediafiles.h"
#include "pdfview/pdfview.h"
#include "pdfview/popplerapi.h"
#include "support/mappedlibraries.h"
#include "support/testsupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using testsupport::LibraryMapped;

TEST(PdfLoading, PopplerIsMappedOnlyFromTheFirstDocumentOn) {
    EXPECT_FALSE(LibraryMapped("libpoppler-glib.so"));
    EXPECT_FALSE(LibraryMapped("libpoppler.so"));

    testsupport::TempDir dir;
    const std::string path = dir / "two.pdf";
    mediafiles::WritePdf(path, {0xff0000, 0x0000ff}, 200, 500);
    PopplerDocument* document = pdfview::OpenDocument(path);
    ASSERT_TRUE(document);
    EXPECT_TRUE(LibraryMapped("libpoppler-glib.so"));
    EXPECT_TRUE(LibraryMapped("libpoppler.so"));

    const pdfview::PopplerApi* poppler = pdfview::LoadPoppler();
    ASSERT_TRUE(poppler);
    EXPECT_EQ(poppler->poppler_document_get_n_pages(document), 2);
    PopplerPage* page = poppler->poppler_document_get_page(document, 1);
    ASSERT_TRUE(page);
    double width = 0, height = 0;
    poppler->poppler_page_get_size(page, &width, &height);
    EXPECT_DOUBLE_EQ(width, 200);
    EXPECT_DOUBLE_EQ(height, 500);

    // The second page drawn at half its size: blue.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 250);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, 0.5, 0.5);
    poppler->poppler_page_render(page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                        cairo_image_surface_get_stride(surface) * 125);
    EXPECT_EQ(row[50] & 0xffffff, 0x0000ffu);
    cairo_surface_destroy(surface);
    g_object_unref(page);
    g_object_unref(document);
}

}  // namespace
