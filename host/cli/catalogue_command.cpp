// panelhost catalogue: every host variable, expression and event.
#include <cstdio>

#include "host/cli/commands.h"
#include "host/sim/catalogue.h"

namespace host::cli {

Action AddCatalogue(CLI::App& app, const Context&) {
  app.add_subcommand("catalogue", "list the host variables, expressions and events");
  return [] {
    std::printf("%-6s %-32s %-16s %s\n", "token", "name", "unit", "description");
    for (const VariableInfo& v : CatalogueVariables())
      std::printf("%-6d %-32s %-16s %s\n", v.token, v.name, v.unit, v.description);
    std::printf("\n%-34s %-26s %-6s %s\n", "expression", "name", "unit", "description");
    for (const ExpressionInfo& e : CatalogueExpressions())
      std::printf("%-34s %-26s %-6s %s\n", e.text, e.name, e.unit, e.description);
    std::printf("\n%-8s %-16s %s\n", "event", "name", "effect in this host");
    for (const EventInfo& e : CatalogueEvents())
      std::printf("0x%05X  %-16s %s\n", e.id, e.name, e.description);
    return 0;
  };
}

}  // namespace host::cli
