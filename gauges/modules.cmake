# The gauge modules, one folder each under gauges/, in the order in which the
# built-in panel shows their gauges (README.md: Adding a gauge module).
set(GAUGE_MODULES
  bearing_readout
  mode_controller
  test_data_panel
)
