# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Reads the GVariant text that `gdbus call` and `gdbus monitor` print into
Python values: tuples, lists, dicts, str, int, float, bool. Variants (<...>)
are unwrapped; type annotations ("objectpath '/a'", "int64 5", "@as []") are
dropped, so an object path reads as its str."""


class ParseError(ValueError):
    pass


def parse(text):
    parser = _Parser(text)
    value = parser.value()
    parser.skip_space()
    if parser.pos != len(text):
        raise ParseError(f"unexpected text at {parser.pos}: {text[parser.pos:]!r}")
    return value


class _Parser:
    def __init__(self, text):
        self.text = text
        self.pos = 0

    def skip_space(self):
        while self.pos < len(self.text) and self.text[self.pos].isspace():
            self.pos += 1

    def peek(self):
        self.skip_space()
        return self.text[self.pos] if self.pos < len(self.text) else ""

    def expect(self, char):
        if self.peek() != char:
            raise ParseError(f"expected {char!r} at {self.pos} in {self.text!r}")
        self.pos += 1

    def value(self):
        c = self.peek()
        if c == "(":
            return tuple(self.sequence("(", ")"))
        if c == "[":
            return self.sequence("[", "]")
        if c == "{":
            return self.dictionary()
        if c == "<":
            self.pos += 1
            inner = self.value()
            self.expect(">")
            return inner
        if c in "'\"":
            return self.string()
        if c == "@":  # "@as []": a type for an empty container
            while self.pos < len(self.text) and not self.text[self.pos].isspace():
                self.pos += 1
            return self.value()
        word = self.word()
        if word in ("true", "false"):
            return word == "true"
        if word and word[0].isalpha():  # a type annotation before the value
            return self.value()
        try:
            return int(word)
        except ValueError:
            try:
                return float(word)
            except ValueError:
                raise ParseError(f"cannot read {word!r} in {self.text!r}") from None

    def word(self):
        self.skip_space()
        start = self.pos
        while self.pos < len(self.text) and (self.text[self.pos].isalnum() or self.text[self.pos] in "+-._"):
            self.pos += 1
        return self.text[start:self.pos]

    def sequence(self, opening, closing):
        self.expect(opening)
        items = []
        while self.peek() != closing:
            items.append(self.value())
            if self.peek() == ",":
                self.pos += 1
        self.expect(closing)
        return items

    def dictionary(self):
        self.expect("{")
        result = {}
        while self.peek() != "}":
            key = self.value()
            self.expect(":")
            result[key] = self.value()
            if self.peek() == ",":
                self.pos += 1
        self.expect("}")
        return result

    def string(self):
        quote = self.text[self.pos]
        self.pos += 1
        out = []
        escapes = {"n": "\n", "t": "\t", "\\": "\\", "'": "'", '"': '"'}
        while True:
            if self.pos >= len(self.text):
                raise ParseError(f"unterminated string in {self.text!r}")
            c = self.text[self.pos]
            self.pos += 1
            if c == quote:
                return "".join(out)
            if c == "\\":
                e = self.text[self.pos]
                self.pos += 1
                if e == "u":
                    out.append(chr(int(self.text[self.pos:self.pos + 4], 16)))
                    self.pos += 4
                else:
                    out.append(escapes.get(e, e))
            else:
                out.append(c)
