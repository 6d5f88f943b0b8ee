#!/usr/bin/env python3
"""Every relative link of the README, the CHANGELOG and the pages under docs/ leads
somewhere: the file (or directory) exists, and an anchor names a heading of the page it
points into (as GitHub makes anchors of headings). Links inside code are not links.
Usage: check_doc_links.py SOURCE_DIR"""
import glob
import os
import re
import sys


def without_code(text):
    text = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    return re.sub(r"`[^`\n]*`", "", text)


def anchors(path):
    """GitHub's anchors for a page's headings: lower case, punctuation dropped, spaces
    as hyphens, a repeated one numbered."""
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"^```.*?^```", "", f.read(), flags=re.S | re.M)
    seen = {}
    found = set()
    for heading in re.findall(r"^#{1,6} (.*?)\s*$", text, re.M):
        slug = re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else "%s-%d" % (slug, count))
    return found


def main(source):
    pages = [os.path.join(source, name) for name in ("README.md", "CHANGELOG.md")]
    pages += sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    broken = []
    for page in pages:
        with open(page, encoding="utf-8") as f:
            text = without_code(f.read())
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"[a-z]+:", target):
                continue  # another site, mail
            name, _, anchor = target.partition("#")
            path = os.path.normpath(os.path.join(os.path.dirname(page), name)) if name else page
            if not os.path.exists(path):
                broken.append("%s: %s: no such file" % (os.path.relpath(page, source), target))
            elif anchor and path.endswith(".md") and anchor not in anchors(path):
                broken.append("%s: %s: no such heading" % (os.path.relpath(page, source), target))
    for line in broken:
        print(line)
    print("%d pages, %d broken links" % (len(pages), len(broken)))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
