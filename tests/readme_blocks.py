"""The marked blocks of markdown pages, for the tests that run what the README prints. A
marker line right above a fenced block, "<!-- PREFIX:KIND ARG -->", tells the test what
the block is (KIND: a file to write, a shell step, the output of the step before it ...);
ARG (a file's path) is optional. Blocks are found by their markers, wherever they stand."""
import re


def blocks(texts, prefix):
    """The blocks marked PREFIX in the texts, in order: (kind, arg or None, content).
    A marker that does not stand right above a fenced block is an error, so that no block
    goes unchecked because its marker moved."""
    marker = re.compile(r"<!-- %s:" % re.escape(prefix))
    pattern = re.compile(
        r"<!-- %s:(\w+) ?([^ ]*) -->\n```[a-z]*\n(.*?)(?<=\n)```\n" % re.escape(prefix), re.S)
    found = []
    for text in texts:
        matches = list(pattern.finditer(text))
        if len(matches) != len(marker.findall(text)):
            raise ValueError("a <!-- %s:... --> marker stands above no fenced block" % prefix)
        found += [(m.group(1), m.group(2) or None, m.group(3)) for m in matches]
    return found

