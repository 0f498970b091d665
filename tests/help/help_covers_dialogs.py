#!/usr/bin/env python3
"""help_covers_dialogs.py SOURCE_DIR

Every control a settings dialog shows the user (a box, a choice, a button, a group) is named in
the help book that dialog's Help button opens: the Wallpaper settings dialog in the book aw,
the Screensaver settings dialog in ss. The controls are read from the dialogs' own .ui files,
so a control added later is checked as well; the books are the HTML pages their project files
list, read as text without their markup."""
import html
import os
import re
import sys
import xml.etree.ElementTree as ET

source = sys.argv[1]
books = {"WallpaperDialog.ui": "aw", "ScreensaverDialog.ui": "ss"}
controls = {"QCheckBox": "text", "QRadioButton": "text", "QPushButton": "text", "QGroupBox": "title"}


def controls_of(ui):
    """(class, object name, shown text) of each control of the form."""
    for widget in ET.parse(ui).iter("widget"):
        prop = controls.get(widget.get("class"))
        if not prop:
            continue
        for p in widget.findall("property"):
            if p.get("name") == prop and p.find("string") is not None and p.find("string").text:
                yield widget.get("class"), widget.get("name"), p.find("string").text


def words(text):
    """The text as the reader sees it: no mnemonic ampersand, no trailing dots, single spaces,
    any case."""
    text = text.replace("&&", "\0").replace("&", "").replace("\0", "&").rstrip(".")
    return re.sub(r"\s+", " ", text).strip().lower()


def book_text(book):
    """The plain text of every page the book's project file lists."""
    folder = os.path.join(source, "data", "help", book)
    project = open(os.path.join(folder, book + "_help.hhp"), encoding="utf-8", errors="replace").read()
    pages = re.findall(r"^\s*([^\s=\[;][^=\n]*\.html?)\s*$", project, re.M)
    if not pages:
        raise SystemExit(f"FAIL: {book}_help.hhp lists no pages")
    text = []
    for page in pages:
        path = os.path.normpath(os.path.join(folder, page.strip().replace("\\", "/")))
        if not os.path.exists(path):
            path = os.path.join(source, "data", "help", "common", os.path.basename(path))
        raw = open(path, encoding="utf-8", errors="replace").read()
        text.append(html.unescape(re.sub(r"<[^>]*>", " ", raw)))
    return words(" ".join(text)), pages


failures = 0
for ui, book in books.items():
    text, pages = book_text(book)
    found = list(controls_of(os.path.join(source, "src", "shell", "dialogs", ui)))
    if len(found) < 5:
        print(f"FAIL: {ui} shows only {len(found)} controls: the form was not read")
        failures += 1
    for kind, name, shown in found:
        if words(shown) not in text:
            print(f"FAIL: the help book {book} ({', '.join(pages)}) does not name the {kind} \"{shown}\" ({name}) of {ui}")
            failures += 1
    print(f"{ui}: {len(found)} controls, each checked in the book {book}")
sys.exit(1 if failures else 0)
