import pytest

from matrices import Library


@pytest.fixture(scope="session")
def library():
    return Library()
