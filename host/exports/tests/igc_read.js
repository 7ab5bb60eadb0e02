// Reads an IGC file with igc-parser (npm, not ours) and prints what it found.
const fs = require("fs");
const IGCParser = require("igc-parser");
const flight = IGCParser.parse(fs.readFileSync(process.argv[2], "utf8"), { lenient: false });
const fixes = flight.fixes;
console.log(JSON.stringify({
  date: flight.date,
  count: fixes.length,
  first: fixes[0],
  last: fixes[fixes.length - 1],
  top: Math.max(...fixes.map((f) => f.gpsAltitude)),
  ias: fixes.map((f) => f.extensions.IAS),
}));
