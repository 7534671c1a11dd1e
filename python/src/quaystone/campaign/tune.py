"""--tune: the observer settings with the smallest weighted error over a
training set of scenarios, by scipy's differential evolution (seeded; each
generation's candidates evaluated as one parallel batch on the cluster),
then the best settings and the defaults on a separate validation set."""

import math
from dataclasses import dataclass, field
from typing import Any

import numpy as np

from . import runs, sampling


@dataclass
class Tuning:
    population: int
    generations: int = 0
    # (generation, candidate, {name: value}, training error) per candidate
    records: list = field(default_factory=list)
    best: float = math.inf
    best_values: dict | None = None
    default: float = math.nan


@dataclass
class Plan:
    """The scenarios of a tuning and the lines of its runs.csv."""
    training: list
    validation: list
    lines: list = field(default_factory=list)     # (lead, varied values, results)
    next_index: int = 0


def population_size(campaign: Any) -> int:
    # scipy's population: popsize times the number of parameters, at least 5.
    return max(5, campaign.tune.population * len(campaign.observer_ranges))


def run_count(campaign: Any) -> int:
    t = campaign.tune
    return (t.generations + 1) * population_size(campaign) * t.training + t.training \
        + 2 * t.validation


def scenarios(campaign: Any) -> tuple[list[dict[str, float]], list[dict[str, float]]]:
    """Training and validation scenarios: one design over the scenario ranges."""
    t = campaign.tune
    points = sampling.unit_points(campaign.method, len(campaign.scenario_ranges),
                                  t.training + t.validation, campaign.sampling_seed)
    values = sampling.values(campaign.scenario_ranges, points.tolist())
    return values[:t.training], values[t.training:]


def defaults(campaign: Any, layout: Any) -> dict[str, float]:
    """The FMU's own values of the searched parameters."""
    return {r.name: layout.start(r.name) for r in campaign.observer_ranges}


def _mean(values):
    finite = [v for v in values if not math.isnan(v)]
    if len(finite) < len(values):
        return math.inf
    return math.fsum(finite) / len(finite)


def evaluate(campaign, backend, plan, settings, labels, set_name, points, first_seed, done):
    """Runs every settings on every point; returns the mean weighted error per
    settings and records the runs. Sea seeds: first_seed + point number."""
    ranges = campaign.observer_ranges
    jobs, owners = [], []
    for s, values in enumerate(settings):
        batch = runs.jobs(campaign, points, first_index=plan.next_index, first_seed=first_seed,
                          plugin=backend.plugin, parameters=values)
        plan.next_index += len(batch)
        jobs += batch
        owners += [s] * len(batch)
    results = backend.map(jobs, done)
    scenario_names = [r.name for r in campaign.scenario_ranges]
    for job, owner, row in zip(jobs, owners, results):
        sea = dict(job.scenario)
        varied = [sea[n] for n in scenario_names] + [settings[owner][r.name] for r in ranges]
        plan.lines.append(((job.index, set_name, labels[owner], job.seed), varied, row))
    errors = []
    for s in range(len(settings)):
        errors.append(_mean([row[-1] for owner, row in zip(owners, results) if owner == s]))
    return errors, [np.array([row for owner, row in zip(owners, results) if owner == s])
                    for s in range(len(settings))]


def run(campaign: Any, backend: Any, layout: Any,
        done: Any = None) -> tuple[Tuning, Plan, dict[str, float], np.ndarray, np.ndarray]:
    """Returns (Tuning, Plan, defaults, validation results of the defaults and
    of the tuned settings)."""
    from scipy.optimize import differential_evolution
    ranges = campaign.observer_ranges
    training, validation = scenarios(campaign)
    plan = Plan(training, validation)
    tuning = Tuning(population=population_size(campaign))
    train_seed = campaign.seed
    valid_seed = campaign.seed + len(training)

    def generation(_, candidates):
        g = tuning.generations
        settings = [{r.name: r.value(float(u)) for r, u in zip(ranges, x)} for x in candidates]
        labels = [f"candidate-{g}-{c}" for c in range(len(settings))]
        errors, _ = evaluate(campaign, backend, plan, settings, labels, "training", training,
                             train_seed, done)
        for c, (values, error) in enumerate(zip(settings, errors)):
            tuning.records.append((g, c, values, error))
            if error < tuning.best:
                tuning.best, tuning.best_values = error, values
        tuning.generations += 1
        return errors

    differential_evolution(_unused, [(0.0, 1.0)] * len(ranges), maxiter=campaign.tune.generations,
                           popsize=campaign.tune.population, tol=0.0, rng=campaign.tune.seed,
                           polish=False, updating="deferred", workers=generation)
    tuning.generations -= 1      # the first batch is the initial population

    default_values = defaults(campaign, layout)
    if tuning.best_values is None:      # every candidate failed: keep the defaults
        tuning.best_values = dict(default_values)
    (tuning.default,), _ = evaluate(campaign, backend, plan, [default_values], ["default"],
                                    "training", training, train_seed, done)
    _, (valid_default, valid_tuned) = evaluate(
        campaign, backend, plan, [default_values, tuning.best_values], ["default", "tuned"],
        "validation", validation, valid_seed, done)
    return tuning, plan, default_values, valid_default, valid_tuned


def _unused(x):
    raise AssertionError("the candidates are evaluated in batches by generation()")
