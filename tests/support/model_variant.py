"""A variant of a model description for tests: the base model's JSON with
general tables replaced and features replaced or added (by FuncID), or all
but the listed ones dropped (a small model whose walks are cheap), written
through dddgen into a folder.

    model_variant.py BASE.json CHANGES.json OUTDIR

CHANGES: {"general": {"<table>": value, ...}, "keep_features": [funcid, ...],
"features": [feature, ...],
"rules7": [rule, ...], "rules8": [...], "value_arrays": [...],
"sources": [source, ...], "papers": [paper, ...], "type9": [...], "type19":
[...], "images": [...]}; sources replace the base model's of their type and
key or are added (a source with "drop": true only removes the base model's);
papers are replaced or added by code; rules, value arrays, picture records
(type 9), type 19 records and images are appended to the base model's (a rule's number, which is its
key, follows the base model's rules of its type), or replace them when
"replace" names their key ("replace": ["type9", "images"]).
Exit status: dddgen's."""
import json
import os
import subprocess
import sys


def main():
    base, changes, out = sys.argv[1:4]
    with open(base, encoding="utf-8") as f:
        model = json.load(f)
    with open(changes, encoding="utf-8") as f:
        delta = json.load(f)
    model["general"].update(delta.get("general", {}))
    added = {f["funcid"]: f for f in delta.get("features", [])}
    if "keep_features" in delta:
        kept = set(delta["keep_features"])
        model["features"] = [f for f in model["features"] if f["funcid"] in kept]
    model["features"] = [f for f in model["features"] if f["funcid"] not in added]
    model["features"] += list(added.values())
    source_key = lambda src: (src.get("type", 5), src["key"])
    new_sources = {source_key(src): src for src in delta.get("sources", [])}
    model["sources"] = [src for src in model.get("sources", []) if source_key(src) not in new_sources]
    model["sources"] += [src for src in new_sources.values() if not src.get("drop")]
    for key in ("rules7", "rules8", "value_arrays", "type9", "images", "type19"):
        base = [] if key in delta.get("replace", []) else model.get(key, [])
        model[key] = base + delta.get(key, [])
    papers = {p["code"]: p for p in delta.get("papers", [])}
    model["papers"] = [papers.pop(p["code"], p) for p in model["papers"]] + list(papers.values())
    os.makedirs(out, exist_ok=True)
    merged = os.path.join(out, "model.json")
    with open(merged, "w", encoding="utf-8") as f:
        json.dump(model, f)
    dddgen = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                          "dddgen", "dddgen.py")
    return subprocess.call([sys.executable, dddgen, merged, out])


if __name__ == "__main__":
    sys.exit(main())
