/*
 * Draws a data log as a grid of small strip charts in one cairo image and writes it as a PNG.
 * PlotDataLog sizes the picture from the column count and the layout and writes the heading. It
 * then calls DrawChart once for each column after the first, which every chart shares as its x
 * values. DrawChart paints the box, finds the plot area and value ranges with AreaOf, then draws
 * labels, grid and line in that order, each over the last. Cairo errors are checked once, after
 * all drawing and before the file is written.
 */
#include "host/views/log_plot.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace host {
namespace {

struct Rgb {
  double r, g, b;
};

// Reads the six hex digits after the leading '#'; "#102030" gives 16/255, 32/255 and 48/255 for
// red, green and blue.
Rgb ParseColour(const char* hex) {
  unsigned v = 0;
  std::sscanf(hex + 1, "%6x", &v);
  return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}

// Six significant digits keep axis labels short: 1234567 prints as 1.23457e+06 and 0.5 as 0.5.
std::string Number(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", v);
  return b;
}

// Where a chart draws its line, and the values its edges stand for.
struct ChartArea {
  // The plot area in pixels (left, top, width, height), inside the box's margins.
  double px, py, pw, ph;
  // The data values that the plot area's left, right, bottom and top edges stand for.
  double xmin, xmax, ymin, ymax;
};

ChartArea AreaOf(double x0, double y0, double w, double h, const std::vector<double>& xs,
                 const std::vector<double>& ys) {
  // The left margin holds the right-aligned y labels, the top the title and the bottom the x
  // labels; a 400 x 150 chart gets a 336 x 110 plot area.
  constexpr double kLeft = 56, kRight = 8, kTop = 22, kBottom = 18;
  ChartArea a{x0 + kLeft, y0 + kTop, w - kLeft - kRight, h - kTop - kBottom, 0, 0, 0, 0};
  // ys is never empty here, because PlotDataLog refuses a log with no rows.
  auto [ymin_it, ymax_it] = std::minmax_element(ys.begin(), ys.end());
  a.ymin = *ymin_it, a.ymax = *ymax_it;
  if (a.ymax - a.ymin < 1e-9) {  // a flat line sits in the middle
    // Samples all equal to 5 give an axis from 4 to 6, so DrawLine never divides by a zero span.
    a.ymin -= 1;
    a.ymax += 1;
  }
  // Only the first and last x are read; when the last is not past the first, as with one sample,
  // the span is set to one so the x scale stays finite.
  a.xmin = xs.front(), a.xmax = xs.back() > xs.front() ? xs.back() : xs.front() + 1;
  return a;
}

void DrawBox(cairo_t* cr, double x0, double y0, double w, double h) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  // The half-pixel offset puts the one-pixel border on whole pixels instead of blurring it over
  // two; fill_preserve keeps the path for the stroke.
  cairo_rectangle(cr, x0 + 0.5, y0 + 0.5, w - 1, h - 1);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

// The title, the values at the top and bottom of the axis as drawn and the
// times at either end.
void DrawLabels(cairo_t* cr, double x0, double y0, double h, const std::string& title,
                const std::vector<double>& xs, const ChartArea& a) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 12);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_move_to(cr, x0 + 6, y0 + 15);
  cairo_show_text(cr, title.c_str());

  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 10);
  cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
  // Right-aligns a label by starting it one advance width to the left of `right`.
  auto label_right = [&](const std::string& s, double right, double baseline) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, right - e.x_advance, baseline);
    cairo_show_text(cr, s.c_str());
  };
  label_right(Number(a.ymax), a.px - 4, a.py + 8);  // the axis as drawn: a flat line gets room around it
  label_right(Number(a.ymin), a.px - 4, a.py + a.ph);
  // The first x is left-aligned at the plot's left edge and the last right-aligned at its right
  // edge, both 5 px above the box's bottom.
  cairo_move_to(cr, a.px, y0 + h - 5);
  cairo_show_text(cr, Number(xs.front()).c_str());
  label_right(Number(xs.back()), a.px + a.pw, y0 + h - 5);
}

void DrawGrid(cairo_t* cr, const ChartArea& a) {
  cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
  // Five lines at quarters of the plot height, top and bottom edges included, stroked as one path.
  for (int i = 0; i <= 4; ++i) {
    double gy = a.py + a.ph * i / 4.0;
    cairo_move_to(cr, a.px, gy + 0.5);
    cairo_line_to(cr, a.px + a.pw, gy + 0.5);
  }
  cairo_stroke(cr);
}

// The samples joined by a line; a single one as a dot.
void DrawLine(cairo_t* cr, const std::vector<double>& xs, const std::vector<double>& ys, const ChartArea& a,
              Rgb colour) {
  cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
  cairo_set_line_width(cr, 1.5);
  auto at = [&](std::size_t i) {
    // Maps a sample to pixels, flipping y because cairo's y grows downward; with ymin 0, ymax 10,
    // py 22 and ph 110, a value of 10 lands at y 22 and 0 at y 132.
    return std::pair{a.px + (xs[i] - a.xmin) / (a.xmax - a.xmin) * a.pw,
                     a.py + a.ph - (ys[i] - a.ymin) / (a.ymax - a.ymin) * a.ph};
  };
  // One sample cannot make a line, so it is drawn as a filled dot of radius 2.5, a full turn of
  // about 2π.
  if (xs.size() == 1) {
    auto [cx, cy] = at(0);
    cairo_arc(cr, cx, cy, 2.5, 0, 6.2832);
    cairo_fill(cr);
    return;
  }
  for (std::size_t i = 0; i < xs.size(); ++i) {
    auto [cx, cy] = at(i);
    if (i == 0)
      cairo_move_to(cr, cx, cy);
    else
      cairo_line_to(cr, cx, cy);
  }
  cairo_stroke(cr);
}

void DrawChart(cairo_t* cr, double x0, double y0, double w, double h, const std::string& title,
               const std::vector<double>& xs, const std::vector<double>& ys, Rgb colour) {
  DrawBox(cr, x0, y0, w, h);
  const ChartArea area = AreaOf(x0, y0, w, h, xs, ys);
  DrawLabels(cr, x0, y0, h, title, xs, area);
  DrawGrid(cr, area);
  DrawLine(cr, xs, ys, area, colour);
}

}  // namespace

void PlotDataLog(const DataLog& log, const std::string& title, const std::string& png_path,
                 const PlotLayout& layout) {
  if (log.rows() == 0) throw PlotError(title + ": the log holds no rows to plot");
  // Column 0 is the x axis of every chart, so there is one chart per other column, and chart c
  // takes title and values c + 1.
  const int charts = static_cast<int>(log.columns.size()) - 1;
  // Rows rounded up: 7 charts at 3 across make 3 rows.
  const int down = (charts + layout.across - 1) / layout.across;
  constexpr int kHeading = 30;
  const int width = layout.across * layout.chart_width;
  // With the default layout, 7 charts give a 1200 x 480 picture (30 + 3 × 150).
  const int height = kHeading + down * layout.chart_height;

  // The surface and context are released by their unique_ptrs on every path, the throws below
  // included.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
  cairo_set_source_rgb(cr.get(), 0.96, 0.96, 0.96);
  cairo_paint(cr.get());
  cairo_select_font_face(cr.get(), "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr.get(), 14);
  cairo_set_source_rgb(cr.get(), 0, 0, 0);
  cairo_move_to(cr.get(), 8, 20);
  std::string heading =
      title + ": " + std::to_string(log.rows()) + " samples" + (log.ended ? "" : " (recording)");
  cairo_show_text(cr.get(), heading.c_str());

  // Colours repeat from the first once all are used: chart c takes colour c modulo their count.
  constexpr int kColours = sizeof kChartColours / sizeof kChartColours[0];
  for (int c = 0; c < charts; ++c) {
    const int col = c % layout.across, row = c / layout.across;
    DrawChart(cr.get(), col * layout.chart_width, kHeading + row * layout.chart_height, layout.chart_width,
              layout.chart_height, log.titles[c + 1], log.columns[0], log.columns[c + 1],
              ParseColour(kChartColours[c % kColours]));
  }
  cairo_surface_flush(surface.get());
  // Cairo records an error on the context instead of failing each call, so this one check covers
  // all the drawing above.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
    throw PlotError(title + ": drawing failed: " + cairo_status_to_string(cairo_status(cr.get())));
  cairo_status_t st = cairo_surface_write_to_png(surface.get(), png_path.c_str());
  if (st != CAIRO_STATUS_SUCCESS)
    throw PlotError(png_path + ": cannot write the picture: " + cairo_status_to_string(st));
}

}  // namespace host
