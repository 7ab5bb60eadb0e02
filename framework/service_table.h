// The panel host as a gauge sees it: the ServiceTable whose reference the
// host writes into the module's ImportTable pair 0x0F, called at fixed
// entries counted from 0. Every call returns after it has done its work;
// callers ignore every result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/gauge_records.h"

using ElementListQueryFn = std::int32_t(GAUGE_CALL*)(ElementBase* root);
using ElementListInstallFn = std::int32_t(GAUGE_CALL*)(ElementBase* root, std::uint32_t word);
using ElementListInitializeFn = std::int32_t(GAUGE_CALL*)(ElementBase* root);
using ElementListUpdateFn = std::int32_t(GAUGE_CALL*)(ElementBase* root);
using ElementListGenerateFn = std::int32_t(GAUGE_CALL*)(ElementBase* root, std::uint32_t word);
using ElementListPlotFn = std::int32_t(GAUGE_CALL*)(ElementBase* root);
using ElementListKillFn = std::int32_t(GAUGE_CALL*)(ElementBase* root);
// A negative value travels as its two's complement: -1000 is 0xFFFFFC18.
using RaiseEventFn = std::int32_t(GAUGE_CALL*)(std::uint32_t event_id, std::uint32_t value);
// On return, variable->value holds the variable's current value.
using RefreshVariableFn = std::int32_t(GAUGE_CALL*)(ModuleVariable* variable);
// On return, *result holds the expression's value; the last two are always 0.
using EvaluateExpressionFn = std::int32_t(GAUGE_CALL*)(const char* expression, double* result,
                                                       std::uint32_t unused_a, std::uint32_t unused_b);

#pragma pack(push, 4)
struct ServiceTable {
  const void* unused_0_23[24];
  ElementListQueryFn element_list_query;            // 24
  ElementListInstallFn element_list_install;        // 25
  ElementListInitializeFn element_list_initialize;  // 26
  ElementListUpdateFn element_list_update;          // 27
  ElementListGenerateFn element_list_generate;      // 28
  ElementListPlotFn element_list_plot;              // 29
  const void* unused_30;
  ElementListKillFn element_list_kill;  // 31
  const void* unused_32_35[4];
  RaiseEventFn raise_event;  // 36
  const void* unused_37_39[3];
  RefreshVariableFn refresh_variable;  // 40
  const void* unused_41_68[28];
  EvaluateExpressionFn evaluate_expression;  // 69
};
#pragma pack(pop)

#define SERVICE_ENTRY_AT(field, entry) \
  static_assert(offsetof(ServiceTable, field) == (entry) * sizeof(void*), #field)
SERVICE_ENTRY_AT(element_list_query, 24);
SERVICE_ENTRY_AT(element_list_install, 25);
SERVICE_ENTRY_AT(element_list_initialize, 26);
SERVICE_ENTRY_AT(element_list_update, 27);
SERVICE_ENTRY_AT(element_list_generate, 28);
SERVICE_ENTRY_AT(element_list_plot, 29);
SERVICE_ENTRY_AT(element_list_kill, 31);
SERVICE_ENTRY_AT(raise_event, 36);
SERVICE_ENTRY_AT(refresh_variable, 40);
SERVICE_ENTRY_AT(evaluate_expression, 69);
#undef SERVICE_ENTRY_AT
