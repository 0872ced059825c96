"""A model of terminalio.Terminal with the built-in font, written from the
terminal's stated rules as they read: each write is decoded whole, and an
escape sequence is recognised by looking ahead in it. CPython runs the gfx
tests with it to make their expected output."""
import displayio


class _Font:
    class bitmap:
        width, height = 570, 12

    def get_bounding_box(self):
        return (6, 12)


FONT = _Font()
ESC = "\x1b"


class Terminal:
    def __init__(self, scroll_area, font, *, status_bar=None):
        if not isinstance(font, _Font):
            raise TypeError("font")
        if scroll_area.width * scroll_area.height < 2:
            raise ValueError("scroll_area_area")
        self.g, self.s = scroll_area, status_bar
        self.cursor_x = self.cursor_y = 0
        self.sx = self.sy = 0
        self.end = scroll_area.height - 1
        self.osc = None
        self._fill(self.g)
        if self.s is not None:
            self._fill(self.s)
        self.g.top_left = (0, 1)

    def _fill(self, grid):
        for y in range(grid.height):
            for x in range(grid.width):
                grid[x, y] = 0

    @staticmethod
    def _glyph(c):
        return ord(c) - 0x20 if 0x20 <= ord(c) <= 0x7E else None

    def _place(self, status, c):
        grid = self.s if status else self.g
        x, y = (self.sx, self.sy) if status else (self.cursor_x, self.cursor_y)
        if status and y >= grid.height:
            return
        tile = self._glyph(c)
        if tile is None:
            return
        grid[x, y] = tile
        x += 1
        if x >= grid.width:
            x, y = x % grid.width, y + 1
        if y >= grid.height and not status:
            y %= grid.height
        if status:
            self.sx, self.sy = x, y
        else:
            self.cursor_x, self.cursor_y = x, y

    def write(self, buf):
        text = bytes(buf).decode("utf-8", "replace")
        i, n = 0, len(text)
        h, w = self.g.height, self.g.width
        start_y = self.cursor_y
        while i < n:
            c = text[i]
            i += 1
            if self.osc is not None:
                if c == ESC and i < n and text[i] == "\\":
                    i += 1
                    self.osc = None
                    self.sx = self.sy = 0
                elif self.osc == 0 and self.s is not None and self.sy < self.s.height:
                    if (self.sx, self.sy) == (0, 0):
                        self._fill(self.s)
                    self._place(True, c)
                continue
            if c == "\b":
                if self.cursor_x > 0:
                    self.cursor_x -= 1
            elif c == "\t":
                for _ in range(4):
                    self._place(False, " ")
            elif c == "\n":
                self.cursor_y += 1
            elif c == "\r":
                self.cursor_x = 0
            elif c == ESC:
                kind = text[i] if i < n else ""
                j = i + 1
                arg1 = ""
                while j < n and len(arg1) < 5 and text[j].isdigit():
                    arg1 += text[j]
                    j += 1
                arg1 = int(arg1 or "0")
                cmd = text[j] if j < n else ""
                if kind == "[":
                    arg2, done = 0, True
                    if cmd == ";":
                        k, digits, skipping, cmd = j + 1, "", False, ""
                        while k < n and k - j <= 12:
                            if text[k].isdigit():
                                if not skipping:
                                    digits += text[k]
                            elif text[k] == ";" and not skipping:
                                skipping = True
                            else:
                                cmd = text[k]
                                break
                            k += 1
                        arg2 = int(digits or "0")
                        j = k
                        done = cmd != ""
                    if cmd == "?":
                        pass  # handed back: the characters after the ESC are text
                    else:
                        i = j + 1
                        if done:
                            self._command(cmd, arg1, arg2)
                            if cmd == "H":
                                start_y = self.cursor_y
                elif kind == "]" and cmd == ";":
                    self.osc = arg1
                    i = j + 1
                    continue
            elif ord(c) >= 0x20:
                self._place(False, c)
            # After each character.
            if self.cursor_x >= w:
                self.cursor_y += self.cursor_x // w
                self.cursor_x %= w
            self.cursor_y %= h
            if self.cursor_y != start_y and (self.cursor_y + h - 1) % h == (self.end + self.g.top_left[1]) % h:
                self.g.top_left = (0, (self.cursor_y + 1) % h)
                for x in range(w):
                    self.g[x, self.cursor_y] = 0
                self.cursor_x = 0
            start_y = self.cursor_y
        return len(buf)

    def _command(self, cmd, arg1, arg2):
        h, w = self.g.height, self.g.width
        if cmd == "D":
            self.cursor_x = max(0, self.cursor_x - arg1)
        elif cmd == "H":
            row = min(max(arg1, 1), h)
            col = min(max(arg2, 1), w)
            self.cursor_y = (self.g.top_left[1] + row - 1) % h
            self.cursor_x = col - 1
        elif cmd == "J" and arg1 == 2:
            self.g.top_left = (0, 0)
            self.cursor_x = self.cursor_y = 0
            self._fill(self.g)
        elif cmd == "K":
            for x in range(self.cursor_x, w):
                self.g[x, self.cursor_y] = 0
