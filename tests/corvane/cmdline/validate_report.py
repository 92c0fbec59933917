"""Checks a report of the command line against its schema: validate_report.py SCHEMA REPORT."""
import json
import sys

import jsonschema

with open(sys.argv[1], encoding="utf-8") as schema_file, open(sys.argv[2], encoding="utf-8") as report_file:
    schema = json.load(schema_file)
    report = json.load(report_file)
try:
    jsonschema.validate(report, schema, format_checker=jsonschema.FormatChecker())
except jsonschema.ValidationError as error:
    print(error.message, "at", "/".join(str(p) for p in error.absolute_path))
    sys.exit(1)
