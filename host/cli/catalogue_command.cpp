// panelhost catalogue: every host variable, expression, event and help text.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/cli/gauge_uses.h"
#include "host/loading/module_loader.h"
#include "host/cli/sim_option.h"
#include "host/sim/catalogue.h"

namespace host::cli {

// Registers the subcommand and returns the action that prints the catalogue; nothing keeps the
// subcommand object, so it takes no options.
Action AddCatalogue(CLI::App& app, const Context& context) {
  app.add_subcommand("catalogue",
                     "list the host variables, expressions, events and help texts, and which "
                     "gauges of the modules folder use each");
  // The action holds context by reference, so the Context passed in must outlive it.
  return [&context] {
    std::vector<const CatalogueRow*> rows = Catalogue();
    // A stable sort by token, so rows that share a token keep their catalogue order.
    std::stable_sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->token < b->token; });
    // The source column: where the value comes from with --sim flightgear,
    // in a build that has the link; a build without it says nothing of it.
    const bool link = kFlightGearLinkBuilt;
    auto source = [&](const CatalogueRow& r) {
      // Both labels are padded to eleven characters to match the header's "source     ", which
      // keeps the description column aligned; without the link both the column and its header are
      // empty.
      return !link ? "" : r.flightgear.property ? "FlightGear " : "host       ";
    };
    std::printf("%-6s %-32s %-16s %s%s\n", "token", "name", "unit", link ? "source     " : "", "description");
    for (const CatalogueRow* v : rows)
      if (v->is_variable())
        std::printf("%-6d %-32s %-16s %s%s\n", v->token, v->name, v->unit, source(*v), v->description);
    std::printf("\n%-34s %-26s %-6s %s%s\n", "expression", "name", "unit", link ? "source     " : "",
                "description");
    for (const CatalogueRow* e : rows)
      if (e->is_expression())
        std::printf("%-34s %-26s %-6s %s%s\n", e->expression, e->name, e->unit, source(*e), e->description);
    // Without the link each event shows only its host effect; with it, a property list comes first
    // and each event may carry FlightGear lines.
    if (!link) {
      std::printf("\n%-8s %-16s %s\n", "event", "name", "effect in this host");
      for (const CatalogueRow* e : rows)
        if (e->is_event())
          std::printf("0x%05X  %-16s %s: %s\n", e->event, e->name, e->description, EffectText(*e).c_str());
    } else {
      std::printf(
          "\nWith --sim flightgear each variable of source FlightGear comes from its property; every other\n"
          "keeps the host's value (its initial, or what a scenario sets):\n");
      std::printf("%-32s %s\n", "name", "FlightGear property");
      for (const CatalogueRow* v : rows)
        if (v->flightgear.property) std::printf("%-32s %s\n", v->name, FlightGearSourceText(*v).c_str());
      std::printf("\n%-8s %-16s %s\n", "event", "name", "effect in this host; with --sim flightgear");
      for (const CatalogueRow* e : rows)
        if (e->is_event()) {
          std::printf("0x%05X  %-16s %s: %s\n", e->event, e->name, e->description, EffectText(*e).c_str());
          if (e->flightgear_effect.any()) {
            const std::string text = FlightGearEffectText(*e);
            const char* label = "FlightGear:";
            // Splits the effect text at newlines: "a\nb" prints "a" under the "FlightGear:" label,
            // then "b" with a blank label. The min turns npos into the text's end, and a trailing
            // newline adds no empty line because at then equals the size.
            for (std::size_t at = 0; at < text.size();) {
              const std::size_t end = std::min(text.find('\n', at), text.size());
              std::printf("%-25s %-11s %s\n", "", label, text.substr(at, end - at).c_str());
              label = "";
              at = end + 1;
            }
          } else if (e->effect.kind != EventEffect::kRecordOnly)
            std::printf("%-25s FlightGear: none, the host's effect (FlightGear's KAP140 has no such mode)\n",
                        "");
        }
    }
    std::printf("\n%-8s %s\n", "help id", "text");
    for (const CatalogueRow* h : rows)
      if (h->is_help()) std::printf("%-8u %s\n", h->help_id, h->help);
    // Who uses what is what the modules do when worked, not written down.
    std::vector<std::string> paths;
    for (const ModuleInfo& m : ModulesIn(context.modules_dir, ModuleFileSuffix()))
      paths.push_back(context.modules_dir + "/" + m.module + ModuleFileSuffix());
    const GaugeUsage uses = UsesApart(paths);
    std::printf("\nWhich gauges of %s use each row (as they do when worked):\n", context.modules_dir.c_str());
    if (uses.empty()) std::printf("none: no module there\n");
    // Walks the catalogue unsorted, so this section follows catalogue order rather than token
    // order; rows that no gauge uses are skipped.
    for (const CatalogueRow* r : Catalogue()) {
      const auto found = uses.find(IdentifierKey(*r));
      if (found == uses.end()) continue;
      std::string users;
      // Joins the users with ", ", so {"a", "b"} gives "a, b".
      for (const std::string& u : found->second) users += (users.empty() ? "" : ", ") + u;
      // Help rows leave the name column blank.
      std::printf("%-26s %-32s %s\n", IdentifierKey(*r).c_str(), r->is_help() ? "" : r->name, users.c_str());
    }
    return 0;
  };
}

}  // namespace host::cli
