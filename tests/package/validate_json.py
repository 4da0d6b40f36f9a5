#!/usr/bin/python3
"""validate_json.py SCHEMA_DIR TOOL FILE

Every line of FILE is one object TOOL --json printed; each is validated
against SCHEMA_DIR/TOOL.schema.json (which may refer to the other schemas
there by their $id). Says which line breaks the schema, where and why, and
exits with status 1 if any does.
"""
import json
import pathlib
import sys

import jsonschema


def main():
    folder, tool, outputs = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3]
    store = {}
    for path in folder.glob("*.schema.json"):
        schema = json.loads(path.read_text())
        jsonschema.Draft202012Validator.check_schema(schema)
        store[schema["$id"]] = schema
    schema = json.loads((folder / (tool + ".schema.json")).read_text())
    resolver = jsonschema.RefResolver.from_schema(schema, store=store)
    validator = jsonschema.Draft202012Validator(schema, resolver=resolver)
    broken = 0
    with open(outputs, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            for error in validator.iter_errors(json.loads(line)):
                where = "/".join(str(p) for p in error.absolute_path) or "the object"
                print(f"output {number}: {where}: {error.message}")
                broken += 1
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
