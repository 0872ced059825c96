# An object-oriented scheduler: tasks of several classes sharing a base,
# virtual method calls, queues of packets passed between tasks.
import sys

class Packet:
    def __init__(self, kind, dest, value):
        self.kind = kind
        self.dest = dest
        self.value = value
        self.link = None

class Task:
    def __init__(self, scheduler, ident, priority):
        self.scheduler = scheduler
        self.ident = ident
        self.priority = priority
        self.queue = []
        self.handled = 0

    def ready(self):
        return len(self.queue) > 0

    def receive(self, packet):
        self.queue.append(packet)

    def run(self):
        packet = self.queue.pop(0)
        self.handled += 1
        return self.handle(packet)

    def handle(self, packet):
        raise NotImplementedError

    def send(self, dest, kind, value):
        self.scheduler.post(Packet(kind, dest, value))

class Worker(Task):
    def handle(self, packet):
        value = (packet.value * 7 + self.ident) % 1009
        self.send(self.scheduler.pick(value), 1, value)
        return value

class Device(Task):
    def __init__(self, scheduler, ident, priority):
        Task.__init__(self, scheduler, ident, priority)
        self.total = 0

    def handle(self, packet):
        self.total += packet.value
        self.send(0, 2, packet.value + 1)
        return self.total

class Idler(Task):
    def handle(self, packet):
        self.send(1 + packet.value % (self.scheduler.count - 1), 0, packet.value)
        return 0

class Scheduler:
    def __init__(self, workers, devices):
        self.tasks = [Idler(self, 0, 0)]
        for i in range(workers):
            self.tasks.append(Worker(self, len(self.tasks), 1 + i % 3))
        for i in range(devices):
            self.tasks.append(Device(self, len(self.tasks), 2))
        self.count = len(self.tasks)
        self.posted = 0

    def pick(self, value):
        # Any task but the idler.
        return 1 + value % (self.count - 1)

    def post(self, packet):
        self.posted += 1
        self.tasks[packet.dest].receive(packet)

    def run(self, limit):
        steps = 0
        tasks = sorted(self.tasks, key=lambda t: -t.priority)
        while steps < limit:
            ran = False
            for task in tasks:
                if task.ready():
                    task.run()
                    steps += 1
                    ran = True
            if not ran:
                break
        return steps

limit = int(sys.argv[1]) if len(sys.argv) > 1 else 400000
s = Scheduler(6, 4)
for i in range(8):
    s.post(Packet(0, i % s.count, i))
steps = s.run(limit)
print(steps, s.posted, sum(t.handled for t in s.tasks))
