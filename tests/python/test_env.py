"""talvorn.env: the game as a PettingZoo environment and as a Gymnasium one against an opponent,
each passing its library's own checks, with capture sequences played jump by jump."""

import subprocess

import pytest

pytest.importorskip("numpy")
pytest.importorskip("pettingzoo")
pytest.importorskip("gymnasium")

import gymnasium  # noqa: E402
import numpy as np  # noqa: E402
from gymnasium.utils.env_checker import check_env  # noqa: E402
from pettingzoo.test import api_test  # noqa: E402

import talvorn  # noqa: E402
from talvorn import env as tenv  # noqa: E402

# The agents are named after their sides rather than player_0 and player_1.
pytestmark = pytest.mark.filterwarnings("ignore:We recommend agents to be named")

# The fox on d2 can jump d3 and then d5: after the first jump the capture stays open.
DOUBLE_JUMP = ".../.F./...G.../......./...G.../.../... f"
D2, D4, D6 = 4, 16, 28
# A small variant the command solves in seconds: the fox wins below 2 geese, layers up to 4.
FOX_WINS_BELOW, LARGEST = 2, 4
SMALL = ".../.F./......./..G.G../...G.../.../... g"


@pytest.fixture(scope="module")
def tables_dir(command, tmp_path_factory):
    directory = tmp_path_factory.mktemp("tables")
    subprocess.run([command, "solve", "--geese", str(LARGEST), "--fox-wins-below",
                    str(FOX_WINS_BELOW), "--tables", str(directory), "--jobs", "2"],
                   check=True, capture_output=True, timeout=120)
    return directory


def legal(observation):
    return set(np.flatnonzero(observation["action_mask"]))


def action(origin, target):
    return origin * tenv.SQUARES + target


@pytest.mark.parametrize("options", [
    {},
    {"move_limit": 30},
    {"position": DOUBLE_JUMP, "fox_wins_below": 1},
])
def test_the_aec_environment_passes_pettingzoos_api_test(options):
    api_test(tenv.TalvornEnv(**options), num_cycles=300)


def test_the_wrapped_environment_passes_the_api_test_too():
    api_test(tenv.env(move_limit=30), num_cycles=100)


def test_the_aec_environment_with_the_tables_value_passes_the_api_test(tables_dir):
    api_test(tenv.TalvornEnv(position=SMALL, fox_wins_below=FOX_WINS_BELOW, perfect_value=True,
                             tables_dir=tables_dir), num_cycles=300)


def test_the_mask_is_the_games_legal_moves_and_only_for_the_side_to_move():
    environment = tenv.TalvornEnv()
    environment.reset(seed=1)
    game = talvorn.Game()
    for _ in range(30):
        if game.is_over():
            break
        agent = environment.agent_selection
        other = "fox" if agent == "geese" else "geese"
        mine = environment.observe(agent)
        assert legal(mine) == {tenv.action_of(m) for m in game.legal_move_objects()}
        assert not legal(environment.observe(other))
        chosen = max(legal(mine))
        environment.step(chosen)
        game.play(list(divmod(chosen, tenv.SQUARES)))
        assert (environment.observe(agent)["observation"] ==
                environment.observe(other)["observation"]).all()


def test_a_capture_sequence_is_played_jump_by_jump_with_stop():
    environment = tenv.TalvornEnv(position=DOUBLE_JUMP, fox_wins_below=1)
    environment.reset()
    assert environment.agent_selection == "fox" and action(D2, D4) in legal(environment.observe("fox"))
    environment.step(action(D2, D4))
    # Still the fox: the jump on from d4 or stopping there.
    assert environment.agent_selection == "fox"
    observation = environment.observe("fox")
    assert legal(observation) == {action(D4, D6), tenv.STOP}
    assert observation["observation"][4].all()
    environment.step(tenv.STOP)
    assert environment.agent_selection == "geese"
    assert environment.game.turns() == ["d2xd4"]


def test_the_last_capture_ends_the_game_with_the_rewards():
    environment = tenv.TalvornEnv(position=DOUBLE_JUMP, fox_wins_below=1)
    environment.reset()
    environment.step(action(D2, D4))
    environment.step(action(D4, D6))
    assert environment.terminations == {"geese": True, "fox": True}
    assert environment.rewards == {"geese": -1.0, "fox": 1.0}
    assert environment.infos["fox"]["result"] == "fox-win few-geese"


@pytest.mark.parametrize("bad, error", [(1090, ValueError), (-1, ValueError), (2.5, ValueError),
                                        ("a", TypeError), (action(D2, D6), ValueError)])
def test_a_bad_action_is_refused_with_the_reason(bad, error):
    environment = tenv.TalvornEnv(position=DOUBLE_JUMP, fox_wins_below=1)
    environment.reset()
    with pytest.raises(error, match="action"):
        environment.step(bad)
    assert environment.game.moves_played == 0


def test_reset_options_change_the_rules_for_the_next_games():
    environment = tenv.TalvornEnv()
    environment.reset(options={"position": DOUBLE_JUMP, "fox_wins_below": 1, "move_limit": 9})
    assert environment.game.position() == talvorn.Position(DOUBLE_JUMP)
    assert (environment.game.fox_wins_below, environment.game.move_limit) == (1, 9)


def test_the_value_observation_is_the_tables_value_for_each_agent(tables_dir):
    tables = talvorn.PerfectPlay(tables_dir, fox_wins_below=FOX_WINS_BELOW)
    environment = tenv.TalvornEnv(position=SMALL, fox_wins_below=FOX_WINS_BELOW,
                                  perfect_value=True, tables_dir=tables_dir)
    environment.reset()
    index = {talvorn.GameValue.LOSS: tenv.LOSS, talvorn.GameValue.DRAW: tenv.DRAW,
             talvorn.GameValue.WIN: tenv.WIN}
    for _ in range(6):
        if environment.terminations["geese"]:
            break
        game = environment.game
        mover = environment.agent_selection
        other = "fox" if mover == "geese" else "geese"
        expected = index[tables.value(game.position()).value]
        assert environment.observe(mover)["value"] == expected
        assert environment.observe(other)["value"] == 2 - expected
        environment.step(min(legal(environment.observe(mover))))


def test_the_value_is_unknown_outside_the_tables(tables_dir):
    environment = tenv.TalvornEnv(fox_wins_below=FOX_WINS_BELOW, perfect_value=True,
                                  tables_dir=tables_dir)
    environment.reset()
    assert environment.observe("geese")["value"] == tenv.UNKNOWN


@pytest.mark.parametrize("options", [
    {"play_as": "geese", "opponent_level": 1},
    {"play_as": "fox", "opponent_level": 2, "random_opening": 4},
    {"play_as": "fox", "position": DOUBLE_JUMP, "fox_wins_below": 1, "opponent_level": 1},
])
def test_the_gym_environment_passes_gymnasiums_checker(options):
    check_env(tenv.TalvornGymEnv(**options))
    check_env(gymnasium.make("Talvorn-v0", render_mode="ansi", **options).unwrapped,
              skip_render_check=False)


def test_the_gym_environment_against_perfect_play_passes_the_checker(tables_dir):
    check_env(tenv.TalvornGymEnv(play_as="fox", opponent="perfect", position=SMALL,
                                 fox_wins_below=FOX_WINS_BELOW, perfect_value=True,
                                 tables_dir=tables_dir))


def test_the_engine_opponent_plays_its_whole_turn_before_the_agent_sees_the_board():
    environment = tenv.TalvornGymEnv(play_as="fox", opponent_level=1)
    observation, info = environment.reset(seed=3)
    assert info["moves_played"] == 1 and observation["observation"][3].all()
    game = talvorn.Game()
    game.play_engine(talvorn.Engine(), level=1)
    assert environment.action_masks().tolist() == \
        tenv.TalvornEnv(position=game.position().notation).observe("fox")["action_mask"].tolist()


def test_a_game_against_the_engine_ends_with_the_agents_reward():
    environment = tenv.TalvornGymEnv(play_as="geese", opponent_level=1, move_limit=40)
    observation, _ = environment.reset(seed=0)
    total, steps, done = 0.0, 0, False
    while not done:
        observation, reward, done, truncated, info = environment.step(
            int(np.flatnonzero(observation["action_mask"])[0]))
        total += reward
        steps += 1
        assert not truncated and steps < 100
    assert total in (-1.0, 0.0, 1.0) and info["result"] != "unfinished"


def test_an_illegal_action_in_the_gym_environment_loses_the_episode():
    environment = tenv.TalvornGymEnv(play_as="fox", position=DOUBLE_JUMP, fox_wins_below=1)
    environment.reset()
    _, reward, terminated, _, info = environment.step(action(D2, D6))
    assert (reward, terminated, info["illegal_action"]) == (-1.0, True, f"{D2}-{D6}")
    with pytest.raises(RuntimeError, match="reset"):
        environment.step(action(D2, D4))


@pytest.mark.parametrize("options, match", [
    ({"play_as": "wolf"}, "play_as"),
    ({"opponent": "random"}, "opponent"),
    ({"opponent_level": talvorn.MAX_LEVEL + 1}, "opponent_level"),
    ({"random_opening": -1}, "random_opening"),
    ({"render_mode": "rgb_array"}, "render_mode"),
])
def test_bad_gym_options_are_refused_with_their_name(options, match):
    with pytest.raises(ValueError, match=match):
        tenv.TalvornGymEnv(**options)
