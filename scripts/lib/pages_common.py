"""What the page generators (bench/make_performance_page.py,
accuracy/make_report.py) share: the library's routines, the titles of the
input distributions, and the description of the machine a page was
measured on."""
import platform
import subprocess

# In the order of measures/routine_table.h.
routines = ["zheevc3", "zhetrd3", "zheevq3", "zheevh3"]

# The input distributions of measures/input_distributions.h.
distribution_titles = {
    "uniform": "uniform entries in [−1, 1]",
    "near_degenerate": "two eigenvalues apart by 1e-3 .. 1e-12",
    "wide_scales": "uniform entries times 10^k, k uniform in [−40, 40]",
    "fallback": "matrices that send zheevh3 to its fallback",
}


def distribution_title(distribution):
    return distribution_titles.get(distribution, distribution)


def machine_description(cpus=None, mhz=None):
    """Processor (with the CPU count and clock a benchmark reported, if
    given), operating system and compiler."""
    model = platform.processor() or platform.machine() or "unknown processor"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    if cpus is not None or mhz is not None:
        model += f" ({cpus or '?'} CPUs at {mhz or '?'} MHz as reported)"
    compiler = subprocess.run(["g++", "--version"], capture_output=True, text=True).stdout
    compiler = compiler.splitlines()[0] if compiler else "unknown compiler"
    return f"{model}, {platform.system()} {platform.release()}, {compiler}"
