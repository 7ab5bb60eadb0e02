// panelhost render: a scenario flown to a moment, then one picture of the
// whole panel.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "host/cli/commands.h"
#include "host/cli/fly.h"

namespace host::cli {
namespace {

// An `at` below zero asks for the scenario's end.
struct RenderArgs {
  FlightOptions flight;
  double at = -1;
  std::string picture_file;
};

int Render(const Context& context, RenderArgs a) {
  const PanelConfig panel = a.flight.Panel(context.modules_dir);
  const Scenario scenario = a.flight.LoadScenario([&] { return BuiltInFlight(context.modules_dir); }, panel);
  // Made absolute before EnterWorkdir, so the name still refers to the folder panelhost started
  // in.
  a.picture_file = Absolute(a.picture_file);
  if (!a.flight.ReadSimKey() || !a.flight.EnterWorkdir()) return 1;
  const std::unique_ptr<Simulation> flight =
      a.flight.MakeSimulation(panel, context.modules_dir, scenario, false);
  Simulation& sim = *flight;
  const PanelLayout layout = LayOut(panel, sim.host());
  const std::unique_ptr<PanelPicture> picture = PanelPicture::Make();
  FlyOutputs out;
  out.paced = a.flight.outside();
  // With flight variables coming from outside, the flight is paced, so reaching `at` takes about
  // that long in real time.
  Fly(sim, a.at < 0 ? scenario.Length() : a.at, out);
  // The picture shows the panel as it stands after the last update flown.
  picture->Write(sim.host(), layout, a.picture_file);
  std::printf("%s: the panel at t=%.2f s (%d x %d)%s%s\n", a.picture_file.c_str(), sim.now(), layout.width,
              layout.height, a.flight.outside() ? ", variables from " : "",
              a.flight.outside() ? sim.source_status().text.c_str() : "");
  return 0;
}

// The file must be named for what is written in it: a viewer goes by the
// name, and this platform's painter writes one format.
std::string PictureFileName(const std::string& path) {
  const std::string ending = PanelPicture::kFileEnding;
  // Only the path is lowered. The comparison expects kFileEnding to be lowercase already, so
  // Panel.PNG passes for an ending such as .png.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The path must be longer than the ending, so a name that is only the ending is refused.
  if (path.size() > ending.size() &&
      std::equal(ending.begin(), ending.end(), path.end() - static_cast<std::ptrdiff_t>(ending.size()),
                 [&](char a, char b) { return a == lower(b); }))
    return {};
  return std::string("this panelhost writes ") + PanelPicture::kFormat + " pictures: name the file *" +
         ending;
}

}  // namespace

Action AddRender(CLI::App& app, const Context& context) {
  auto [render, a] = AddFlightCommand<RenderArgs>(
      app, "render", "fly a scenario to a moment and write a picture of the panel");
  AddSeconds(render, "--at", a->at,
             "simulated seconds to fly before the picture (default: the scenario's end)");
  render
      ->add_option("-o,--output", a->picture_file,
                   std::string(PanelPicture::kFormat) + " file to write, named *" + PanelPicture::kFileEnding)
      ->required()
      ->check(PictureFileName);
  // Render gets its own copy of the parsed arguments, so it can change them, as it does the
  // picture path.
  return [&context, a] { return Render(context, *a); };
}

}  // namespace host::cli
