// Panels in the simulator's own panel.cfg convention:
//
//   [Window Titles]
//   Window00=Flight test panel
//
//   [Window00]
//   size_mm=640,480
//   gauge00=bearing_readout!nav, 0,0,100,52
//
// Sections and keys are case-insensitive; ';' and "//" start comments. A
// gauge line names module!gauge and its box x,y,width[,height]; a missing
// height keeps the face's proportions. Modules are looked up by file name
// in a modules folder.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace host {

class PanelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;  // "file:line: message"
};

struct PanelGauge {
  std::string module;  // file name without extension
  std::string gauge;
  int x = 0, y = 0, width = 0, height = 0;  // height 0: from the face
  int line = 0;
};

struct PanelWindow {
  std::string section;  // "Window00"
  std::string title;
  int width = 0, height = 0;  // size_mm, in panel units
  std::vector<PanelGauge> gauges;
};

struct PanelConfig {
  std::string file;
  std::vector<PanelWindow> windows;
};

PanelConfig ParsePanel(const std::string& text, const std::string& file);
PanelConfig LoadPanel(const std::string& path);

// The panel used when none is named: every gauge that a module of the folder
// places on the built-in panel (host/sim/module_info.h). Throws
// ModuleInfoError for a module's file it cannot read.
std::string DefaultPanelText(const std::string& modules_folder);

}  // namespace host
