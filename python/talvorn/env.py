"""The game as environments for learning agents.

``TalvornEnv`` is a PettingZoo AEC environment with the agents ``"geese"`` and ``"fox"``;
``TalvornGymEnv`` is a Gymnasium environment in which one agent plays one side against the engine
or against perfect play. Both need ``pip install talvorn[env]`` (PettingZoo, Gymnasium, numpy).

Actions are fixed: ``from_square * 33 + to_square`` for a step or one jump, and ``STOP`` (1089)
to end a capture sequence where the fox stands. A capture sequence is played jump by jump: after a
jump from which the fox may capture again, the fox is still the agent to move, and its mask holds
the further jumps and ``STOP``. Each observation is a dict:

``observation``
    int8 planes of shape (5, 33), one column per square: the geese, the fox, the empty squares,
    all ones when the fox is to move, all ones during a capture sequence.
``action_mask``
    int8 of shape (1090,): 1 for each legal action of the observing agent (all zeros while the
    other side is to move).
``value`` (only with ``perfect_value=True``)
    the tables' value of the position for the observing agent: 0 loss, 1 draw, 2 win, 3 unknown
    (the tables do not cover it, or the fox is inside a capture sequence, where the tables, which
    value whole turns, have no entry).

The reward is +1 for the winner and -1 for the loser when the game ends, 0 for both in a draw
(repetition or the move limit) and 0 before the end.
"""

from __future__ import annotations

from typing import Any, Optional

import gymnasium
import numpy as np
from gymnasium import spaces
from pettingzoo import AECEnv

import talvorn

SQUARES = talvorn.SQUARE_COUNT
STOP = SQUARES * SQUARES
ACTION_COUNT = STOP + 1
PLANES = 5
AGENTS = ("geese", "fox")
LOSS, DRAW, WIN, UNKNOWN = range(4)
USUAL_FOX_WINS_BELOW = talvorn.Game().fox_wins_below

_SIDE_OF_AGENT = {"geese": talvorn.Side.GEESE, "fox": talvorn.Side.FOX}
_AGENT_OF_SIDE = {side: agent for agent, side in _SIDE_OF_AGENT.items()}
_WINNER_OF_AGENT = {"geese": talvorn.Winner.GEESE, "fox": talvorn.Winner.FOX}
_VALUE_INDEX = {talvorn.GameValue.LOSS: LOSS, talvorn.GameValue.DRAW: DRAW,
                talvorn.GameValue.WIN: WIN}
_FLIPPED = {LOSS: WIN, DRAW: DRAW, WIN: LOSS, UNKNOWN: UNKNOWN}


def action_of(move: talvorn.Move) -> int:
    """The action of a Move of one step or one jump."""
    if len(move.squares) != 2:
        raise ValueError(f"{move.notation} is more than one step or jump; play it jump by jump")
    return move.from_square * SQUARES + move.to_square


def describe_action(action: int) -> str:
    """An action as its two squares' numbers ('4-16'), or 'stop', for messages and logs."""
    if action == STOP:
        return "stop"
    origin, target = divmod(action, SQUARES)
    return f"{origin}-{target}"


def _checked_action(action: Any) -> int:
    try:
        number = int(action)
    except (TypeError, ValueError):
        raise TypeError(f"an action is an integer from 0 to {STOP}, not {action!r}") from None
    if number != action or not 0 <= number <= STOP:
        raise ValueError(f"an action is an integer from 0 to {STOP}, not {action!r}")
    return number


def _observation_space(perfect_value: bool) -> spaces.Dict:
    parts = {
        "observation": spaces.Box(0, 1, shape=(PLANES, SQUARES), dtype=np.int8),
        "action_mask": spaces.Box(0, 1, shape=(ACTION_COUNT,), dtype=np.int8),
    }
    if perfect_value:
        parts["value"] = spaces.Discrete(4)
    return spaces.Dict(parts)


class _Board:
    """A game with the rules an environment was made with, seen as actions and observations."""

    def __init__(self, move_limit: Optional[int], fox_wins_below: int,
                 position: Any, tables: Optional[talvorn.PerfectPlay]):
        rules = {"fox_wins_below": fox_wins_below}
        if move_limit is not None:
            rules["move_limit"] = move_limit
        self.game = talvorn.Game(position, **rules)
        self.tables = tables

    def agent_to_move(self) -> str:
        return _AGENT_OF_SIDE[self.game.to_move]

    def legal_actions(self) -> list[int]:
        if self.game.is_over():
            return []
        actions = [action_of(move) for move in self.game.legal_move_objects()]
        if self.game.in_capture_sequence:
            actions.append(STOP)
        return actions

    def play(self, action: int) -> None:
        if action not in self.legal_actions():
            raise ValueError(f"action {action} ({describe_action(action)}) is not legal here; "
                             f"the legal ones are {self.legal_actions()}")
        if action == STOP:
            self.game.stop_captures()
        else:
            self.game.play(list(divmod(action, SQUARES)))

    def planes(self) -> np.ndarray:
        planes = np.zeros((PLANES, SQUARES), dtype=np.int8)
        for square, piece in enumerate(self.game.position().squares):
            planes[{talvorn.Piece.GOOSE: 0, talvorn.Piece.FOX: 1,
                    talvorn.Piece.EMPTY: 2}[piece], square] = 1
        planes[3, :] = self.game.to_move == talvorn.Side.FOX
        planes[4, :] = self.game.in_capture_sequence
        return planes

    def mask(self, agent: str) -> np.ndarray:
        mask = np.zeros(ACTION_COUNT, dtype=np.int8)
        if not self.game.is_over() and self.agent_to_move() == agent:
            mask[self.legal_actions()] = 1
        return mask

    def value_for(self, agent: str) -> int:
        """The tables' value for `agent` (LOSS, DRAW, WIN), or UNKNOWN."""
        if self.game.is_over():
            winner = self.game.result().winner
            if winner == talvorn.Winner.DRAW:
                return DRAW
            return WIN if winner == _WINNER_OF_AGENT[agent] else LOSS
        if self.tables is None or self.game.in_capture_sequence:
            return UNKNOWN
        position = self.game.position()
        if not self.tables.covers(position):
            return UNKNOWN
        value = _VALUE_INDEX[self.tables.value(position).value]
        return value if self.agent_to_move() == agent else _FLIPPED[value]

    def observe(self, agent: str, perfect_value: bool) -> dict[str, Any]:
        observation = {"observation": self.planes(), "action_mask": self.mask(agent)}
        if perfect_value:
            observation["value"] = self.value_for(agent)
        return observation

    def rewards(self) -> dict[str, float]:
        if not self.game.is_over():
            return {agent: 0.0 for agent in AGENTS}
        winner = self.game.result().winner
        if winner == talvorn.Winner.DRAW:
            return {agent: 0.0 for agent in AGENTS}
        return {agent: 1.0 if winner == _WINNER_OF_AGENT[agent] else -1.0 for agent in AGENTS}


_RULE_OPTIONS = ("move_limit", "fox_wins_below", "position")


def _rule_options(options: Optional[dict], tables: Optional[talvorn.PerfectPlay]) -> dict[str, Any]:
    """The rules among reset()'s options; other options belong to wrappers and are left alone.
    The tables are read for one variant, so fox_wins_below does not change while they are used."""
    rules = {key: value for key, value in (options or {}).items() if key in _RULE_OPTIONS}
    if tables is not None and rules.get("fox_wins_below", tables.fox_wins_below) != \
            tables.fox_wins_below:
        raise ValueError(f"the tables are for fox_wins_below={tables.fox_wins_below}, not "
                         f"{rules['fox_wins_below']}")
    return rules


def _tables(perfect_value: bool, tables_dir: Any, fox_wins_below: int):
    if not perfect_value:
        return None
    return talvorn.PerfectPlay(tables_dir, fox_wins_below=fox_wins_below)


class TalvornEnv(AECEnv):
    """The game for two agents, "geese" and "fox", the geese first.

    move_limit, fox_wins_below: the game's rules, as for talvorn.Game (None: the usual limit).
    position: where games start (a Position or its notation; None: the usual start).
    perfect_value: add the tables' value to each observation, read from tables_dir (None: the
        directory talvorn solve writes to).
    reset(options=...) takes move_limit, fox_wins_below and position for the games from then on;
        it leaves other options to wrappers.
    """

    metadata = {"render_modes": ["ansi", "human"], "name": "talvorn_v0",
                "is_parallelizable": False, "render_fps": 4}

    def __init__(self, render_mode: Optional[str] = None, *, move_limit: Optional[int] = None,
                 fox_wins_below: int = USUAL_FOX_WINS_BELOW, position: Any = None, perfect_value: bool = False,
                 tables_dir: Any = None):
        super().__init__()
        if render_mode is not None and render_mode not in self.metadata["render_modes"]:
            raise ValueError(f"render_mode is one of {self.metadata['render_modes']} or None, "
                             f"not {render_mode!r}")
        self.render_mode = render_mode
        self.possible_agents = list(AGENTS)
        self.perfect_value = perfect_value
        self._rules = {"move_limit": move_limit, "fox_wins_below": fox_wins_below,
                       "position": position}
        self._tables = _tables(perfect_value, tables_dir, fox_wins_below)
        self._observation_spaces = {a: _observation_space(perfect_value) for a in AGENTS}
        self._action_spaces = {a: spaces.Discrete(ACTION_COUNT) for a in AGENTS}
        self._board = _Board(move_limit, fox_wins_below, position, self._tables)

    def observation_space(self, agent: str) -> spaces.Space:
        return self._observation_spaces[agent]

    def action_space(self, agent: str) -> spaces.Space:
        return self._action_spaces[agent]

    @property
    def game(self) -> talvorn.Game:
        """The game being played (a copy: play goes through step())."""
        return self._board.game.__copy__()

    def reset(self, seed: Optional[int] = None, options: Optional[dict] = None) -> None:
        self._rules.update(_rule_options(options, self._tables))
        self._board = _Board(self._rules["move_limit"], self._rules["fox_wins_below"],
                             self._rules["position"], self._tables)
        self.agents = list(self.possible_agents)
        self.rewards = {agent: 0.0 for agent in self.agents}
        self._cumulative_rewards = {agent: 0.0 for agent in self.agents}
        self.terminations = {agent: False for agent in self.agents}
        self.truncations = {agent: False for agent in self.agents}
        self.infos = {agent: {} for agent in self.agents}
        self.agent_selection = self._board.agent_to_move()
        self._check_finished()

    def observe(self, agent: str) -> dict[str, Any]:
        return self._board.observe(agent, self.perfect_value)

    def step(self, action: Any) -> None:
        agent = self.agent_selection
        if self.terminations[agent] or self.truncations[agent]:
            self._was_dead_step(action)
            return
        self._board.play(_checked_action(action))
        self._cumulative_rewards[agent] = 0.0
        self.rewards = self._board.rewards()
        self._check_finished()
        if not self._board.game.is_over():
            self.agent_selection = self._board.agent_to_move()
        self._accumulate_rewards()
        if self.render_mode == "human":
            self.render()

    def _check_finished(self) -> None:
        if self._board.game.is_over():
            self.terminations = {agent: True for agent in self.agents}
            result = str(self._board.game.result())
            self.infos = {agent: {"result": result} for agent in self.agents}

    def render(self) -> Optional[str]:
        text = str(self._board.game)
        if self.render_mode == "human":
            print(text)
            return None
        return text

    def close(self) -> None:
        pass


def env(**kwargs: Any) -> TalvornEnv:
    """A TalvornEnv with PettingZoo's usual checks around it (no step after the end, in order)."""
    from pettingzoo.utils import wrappers

    return wrappers.OrderEnforcingWrapper(wrappers.AssertOutOfBoundsWrapper(TalvornEnv(**kwargs)))


class TalvornGymEnv(gymnasium.Env):
    """One side of the game for a single agent; the opponent plays the other side's whole turns.

    play_as: "geese" or "fox". opponent: "engine" (talvorn.Engine at opponent_level, None for
    the level a game's engine turn plays at unless told) or "perfect" (perfect play from the
    tables in tables_dir). random_opening: that many turns from the start are drawn at random
    from the reset seed, so that games differ. move_limit, fox_wins_below, position,
    perfect_value: as for TalvornEnv.

    An action the mask does not allow ends the episode as a loss (reward -1, info
    "illegal_action"), so that an agent exploring the whole action space learns the mask.
    """

    metadata = {"render_modes": ["ansi", "human"], "render_fps": 4}

    def __init__(self, render_mode: Optional[str] = None, *, play_as: str = "geese",
                 opponent: str = "engine", opponent_level: Optional[int] = None,
                 random_opening: int = 0, move_limit: Optional[int] = None,
                 fox_wins_below: int = USUAL_FOX_WINS_BELOW, position: Any = None, perfect_value: bool = False,
                 tables_dir: Any = None):
        if play_as not in AGENTS:
            raise ValueError(f"play_as is 'geese' or 'fox', not {play_as!r}")
        if opponent not in ("engine", "perfect"):
            raise ValueError(f"opponent is 'engine' or 'perfect', not {opponent!r}")
        if opponent_level is not None and not 0 <= opponent_level <= talvorn.MAX_LEVEL:
            raise ValueError(f"opponent_level is from 0 to {talvorn.MAX_LEVEL}, "
                             f"not {opponent_level}")
        if random_opening < 0:
            raise ValueError(f"random_opening is a number of turns, not {random_opening}")
        if render_mode is not None and render_mode not in self.metadata["render_modes"]:
            raise ValueError(f"render_mode is one of {self.metadata['render_modes']} or None, "
                             f"not {render_mode!r}")
        self.render_mode = render_mode
        self.play_as = play_as
        self.opponent = opponent
        self.perfect_value = perfect_value
        self._level = {} if opponent_level is None else {"level": opponent_level}
        self._random_opening = random_opening
        self._rules = {"move_limit": move_limit, "fox_wins_below": fox_wins_below,
                       "position": position}
        needs_tables = perfect_value or opponent == "perfect"
        self._tables = _tables(needs_tables, tables_dir, fox_wins_below)
        self.observation_space = _observation_space(perfect_value)
        self.action_space = spaces.Discrete(ACTION_COUNT)
        self._board = _Board(move_limit, fox_wins_below, position, self._tables)
        self._engine = talvorn.Engine()
        self._ended = False

    def reset(self, *, seed: Optional[int] = None, options: Optional[dict] = None):
        super().reset(seed=seed)
        self._rules.update(_rule_options(options, self._tables))
        self._board = _Board(self._rules["move_limit"], self._rules["fox_wins_below"],
                             self._rules["position"], self._tables)
        # A fresh engine each game: its generator starts the same, so a seed gives one game.
        self._engine = talvorn.Engine()
        self._ended = False
        self._play_random_opening()
        self._play_opponent()
        return self._observe(), self._info()

    def step(self, action: Any):
        number = _checked_action(action)
        if self._ended or self._board.game.is_over():
            raise RuntimeError("the episode is over; call reset()")
        if number not in self._board.legal_actions():
            self._ended = True
            info = self._info()
            info["illegal_action"] = describe_action(number)
            return self._observe(), -1.0, True, False, info
        self._board.play(number)
        self._play_opponent()
        reward = self._board.rewards()[self.play_as]
        if self.render_mode == "human":
            self.render()
        return self._observe(), reward, self._board.game.is_over(), False, self._info()

    def action_masks(self) -> np.ndarray:
        """The legal actions now, as the mask in the observation (for masking wrappers)."""
        return self._board.mask(self.play_as)

    def _observe(self) -> dict[str, Any]:
        return self._board.observe(self.play_as, self.perfect_value)

    def _info(self) -> dict[str, Any]:
        game = self._board.game
        return {"result": str(game.result()), "moves_played": game.moves_played}

    def _play_random_opening(self) -> None:
        game = self._board.game
        while game.moves_played < self._random_opening and not game.is_over():
            actions = self._board.legal_actions()
            self._board.play(int(actions[self.np_random.integers(len(actions))]))

    def _play_opponent(self) -> None:
        game = self._board.game
        while not game.is_over() and self._board.agent_to_move() != self.play_as:
            if self.opponent == "engine":
                turn = game.play_engine(self._engine, **self._level)
                if not turn.found:
                    raise RuntimeError(f"the engine found no move in {game.position()}")
            else:
                move = self._tables.perfect_move(game)
                if move is None:
                    raise RuntimeError(f"perfect play has no move in {game.position()}")
                game.play(move.move)
            if game.in_capture_sequence and self._board.agent_to_move() != self.play_as:
                game.stop_captures()

    def render(self) -> Optional[str]:
        text = str(self._board.game)
        if self.render_mode == "human":
            print(text)
            return None
        return text


if "Talvorn-v0" not in gymnasium.registry:
    gymnasium.register(id="Talvorn-v0", entry_point="talvorn.env:TalvornGymEnv")
