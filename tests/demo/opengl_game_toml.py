"""The demo's game configuration copied for a windowed run on the OpenGL
renderer: its file paths made absolute (so the copy may live anywhere) and
a [video] section that asks for OpenGL, with any further [video] lines."""
import os
import re


def write_opengl_game_toml(game_toml, path, video_lines=""):
    with open(game_toml) as f:
        text = f.read()
    base = os.path.dirname(os.path.abspath(game_toml))
    text = re.sub(r'^(exe|seeds) = "([^"]+)"', lambda m: f'{m.group(1)} = "{os.path.join(base, m.group(2))}"',
                  text, flags=re.M)
    with open(path, "w") as f:
        f.write(text + '\n[video]\nrenderer = "opengl"\n' + video_lines)
