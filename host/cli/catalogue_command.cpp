// panelhost catalogue: every host variable, expression, event and help text.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "host/cli/commands.h"
#include "host/sim/catalogue.h"

namespace host::cli {

Action AddCatalogue(CLI::App& app, const Context&) {
  app.add_subcommand("catalogue", "list the host variables, expressions, events and help texts");
  return [] {
    std::vector<const CatalogueRow*> rows = Catalogue();
    std::stable_sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->token < b->token; });
    std::printf("%-6s %-32s %-16s %s\n", "token", "name", "unit", "description");
    for (const CatalogueRow* v : rows)
      if (v->is_variable()) std::printf("%-6d %-32s %-16s %s\n", v->token, v->name, v->unit, v->description);
    std::printf("\n%-34s %-26s %-6s %s\n", "expression", "name", "unit", "description");
    for (const CatalogueRow* e : rows)
      if (e->is_expression())
        std::printf("%-34s %-26s %-6s %s\n", e->expression, e->name, e->unit, e->description);
    std::printf("\n%-8s %-16s %s\n", "event", "name", "effect in this host");
    for (const CatalogueRow* e : rows)
      if (e->is_event())
        std::printf("0x%05X  %-16s %s: %s\n", e->event, e->name, e->description, EffectText(*e).c_str());
    std::printf("\n%-8s %s\n", "help id", "text");
    for (const CatalogueRow* h : rows)
      if (h->is_help()) std::printf("%-8u %s\n", h->help_id, h->help);
    return 0;
  };
}

}  // namespace host::cli
