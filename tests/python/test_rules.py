"""talvorn.Rules: presets, single rules changed, the text they read back from, and games by them."""
import pickle

import pytest

import talvorn


@pytest.mark.parametrize("rules, text", [
    (talvorn.Rules(), "standard"),
    (talvorn.Rules.preset("fifteen"), "fifteen"),
    (talvorn.Rules("seventeen", captures="compulsory"), "seventeen captures=compulsory"),
    (talvorn.Rules("standard", goose_steps="never-backward", geese=17), "seventeen"),
    (talvorn.Rules("fifteen").replace(fox_start="choose", first="fox"),
     "fifteen fox-start=choose first=fox"),
    (talvorn.Rules(fox_wins_below=6, lines="orthogonal"), "standard lines=orthogonal fox-wins-below=6"),
])
def test_rules_read_back_from_their_text(rules, text):
    assert str(rules) == text
    assert repr(rules) == f"Rules('{text}')"
    assert talvorn.Rules(text) == rules
    assert pickle.loads(pickle.dumps(rules)) == rules


@pytest.mark.parametrize("make, message", [
    (lambda: talvorn.Rules("sixteen"),
     "unknown rules 'sixteen'; the presets are standard, fifteen, seventeen"),
    (lambda: talvorn.Rules(capture="compulsory"), "unknown rule 'capture'; the rules are geese,"),
    (lambda: talvorn.Rules().replace(captures="always"),
     "rule captures: unknown value 'always'; it takes optional, compulsory, to-the-end"),
    (lambda: talvorn.Game(rules="standard geese=12"), "rule geese: unknown value '12'"),
])
def test_an_unknown_rule_or_value_is_named(make, message):
    with pytest.raises(ValueError, match=message):
        make()


def test_a_game_by_other_rules_starts_plays_and_pickles_by_them():
    rules = talvorn.Rules("seventeen", captures="to-the-end")
    game = talvorn.Game(rules=rules, move_limit=30)
    assert game.rules == rules
    assert game.position().goose_count == 17
    # Never backward: the geese on row 4 step sideways or up only.
    assert "a4-a5" not in [str(m) for m in game.legal_moves()]
    engine = talvorn.Engine()
    while not game.is_over():
        game.play_engine(engine, level=1)
    again = pickle.loads(pickle.dumps(game))
    assert again.rules == rules and again.position() == game.position()
    record = game.to_record(fox=talvorn.Player(level=1), geese=talvorn.Player(level=1))
    assert "\nrules seventeen captures=to-the-end\n" in str(record)
    [read_back] = talvorn.read_records(talvorn.write_records([record]))
    assert read_back.replay().rules == rules


def test_a_position_of_more_geese_is_read_under_rules_that_start_with_them():
    seventeen = ".../.F./......./GG...GG/GGGGGGG/GGG/GGG g"
    with pytest.raises(ValueError, match="17 geese"):
        talvorn.Game.from_position(seventeen)
    game = talvorn.Game.from_position(seventeen, rules="seventeen")
    assert game.position().goose_count == 17
