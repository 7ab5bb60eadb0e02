# The gauge modules, one folder each under gauges/, in the order in which the
# built-in panel shows their gauges (MODULE_AUTHORS.md: one folder and one
# line). -DGAUGE_MODULE_LIST="a;b" builds another list, an empty one none.
set(GAUGE_MODULES
  bearing_readout
  mode_controller
  test_data_panel
)
