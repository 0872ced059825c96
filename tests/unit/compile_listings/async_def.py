async def f():
    await g()
    async for x in a:
        h(x)
    else:
        i()
    async with m as v:
        j(v)
