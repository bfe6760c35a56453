"""What a windowed run of the program leaves when it has ended: its
processes (the run and any process it forked), and its memory cards in the
card folder, each a written card with its lock let go of."""
import os

CARD_BYTES = 131072


def processes_of(exe):
    """The processes that run the program `exe` (the run and any process it
    forked)."""
    found = set()
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                if os.readlink(f"/proc/{name}/exe") == exe:
                    found.add(int(name))
            except OSError:
                pass
    return found


def card_problems(cards):
    """What is wrong with the card folder `cards` after a run: a card that is
    not a written card, lock files left; empty when nothing is."""
    problems = []
    for n in (1, 2):
        path = os.path.join(cards, f"card{n}.mcd")
        data = open(path, "rb").read() if os.path.exists(path) else b""
        if len(data) != CARD_BYTES or data[:2] != b"MC":
            problems.append(f"card {n} is not a written card ({len(data)} bytes)")
    locks = [f for f in os.listdir(cards) if f.endswith(".lock")] if os.path.isdir(cards) else []
    if locks:
        problems.append(f"lock files are left: {locks}")
    return problems
